#!/usr/bin/env bash
# Ostwand's one entry point for people and CI:
#   ./ostwand.sh run    install what is missing, build, start the program
#   ./ostwand.sh test   install what is missing, build, run the whole test suite
#   ./ostwand.sh build  install what is missing and build only
#   ./ostwand.sh package     build the Debian package into build/package/
#   ./ostwand.sh screenshot  redraw docs/screenshot.png from the running program
#   ./ostwand.sh bench       run every benchmark, print one table
#   ./ostwand.sh test --sanitize
#                       the link, simulated board, jobs and tools tests and the
#                       fuzz targets, built with clang under AddressSanitizer
#                       and UndefinedBehaviorSanitizer (folder build-sanitize)
#   ./ostwand.sh test --tsan
#                       the job-and-cancel tests under ThreadSanitizer (folder
#                       build-tsan)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build_dir=${OSTWAND_BUILD_DIR:-$root/build}

packages=(
  cmake g++ pkg-config ccache
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
  libusb-1.0-0-dev
  libssl-dev zlib1g-dev
  umockdev libumockdev-dev
  dpkg-dev file appstream desktop-file-utils
  valgrind
  clang libclang-rt-14-dev llvm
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

# A sanitizer build: clang, its own build folder, only the targets its tests
# need. $1 is the sanitizer list, $2 the folder, $3 the target, $4 the label.
sanitized_test() {
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$root" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTWAND_WERROR=$werror \
        -DCMAKE_CXX_COMPILER=clang++ -DOSTWAND_SANITIZE="$1" >/dev/null
  cmake --build "$2" -j "$(nproc)" --target "$3"
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$2" --output-on-failure -j "$(nproc)" -L "$4"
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
    case "${2:-}" in
      --sanitize)
        sanitized_test address,undefined "${OSTWAND_SANITIZE_BUILD_DIR:-$root/build-sanitize}" \
                       ostwand_sanitized_tests sanitize
        exit 0
        ;;
      --tsan)
        sanitized_test thread "${OSTWAND_TSAN_BUILD_DIR:-$root/build-tsan}" ostwand_tsan_tests tsan
        exit 0
        ;;
      "") ;;
      *) echo "usage: $0 test [--sanitize|--tsan]" >&2; exit 2 ;;
    esac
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
    echo "usage: $0 run|test [--sanitize|--tsan]|build|package|screenshot|bench" >&2
    exit 2
    ;;
esac
