#!/usr/bin/env bash
# Ostwand's one entry point for people and CI:
#   ./ostwand.sh run    install what is missing, build, start the program
#   ./ostwand.sh test   install what is missing, build, run the whole test suite
#   ./ostwand.sh build  install what is missing and build only
#   ./ostwand.sh package     build the Debian package into build/package/
#   ./ostwand.sh screenshot  redraw docs/screenshot.png from the running program
#   ./ostwand.sh bench       run every benchmark, print one table
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${OSTWAND_BUILD_DIR:-$root/build}

packages=(
  cmake g++ pkg-config ccache
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
  libusb-1.0-0-dev
  umockdev libumockdev-dev
  dpkg-dev file appstream desktop-file-utils
  valgrind
)

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

build() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTWAND_WERROR=$werror >/dev/null
  cmake --build "$build_dir" -j "$(nproc)"
}

case "${1:-}" in
  run)
    install_missing
    build
    # Translations are looked up in the working directory, next to the program.
    cd "$build_dir/app"
    exec ./ostwand
    ;;
  test)
    install_missing
    build
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
    ;;
  build)
    install_missing
    build
    ;;
  package)
    install_missing
    build
    cpack --config "$build_dir/CPackConfig.cmake" -B "$build_dir/package"
    ls "$build_dir"/package/ostwand_*.deb
    ;;
  bench)
    install_missing
    build
    "$root/bench/table.sh" "$build_dir"
    ;;
  screenshot)
    install_missing
    build
    QT_QPA_PLATFORM=offscreen "$build_dir/app/ostwand_screenshot" "$root/docs/screenshot.png"
    ;;
  *)
    echo "usage: $0 run|test|build|package|screenshot|bench" >&2
    exit 2
    ;;
esac
