#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers
# Ostwand's one entry point for people and CI:
#   ./ostwand.sh run    install what is missing, build, start the program
#   ./ostwand.sh test   install what is missing, build, run the whole test suite
#   ./ostwand.sh build  install what is missing and build only
#   ./ostwand.sh package     build the Debian package into build-package/package/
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

# What building and running need; `run`, `build`, `package` and `bench` install
# only these (and `package` the Debian tools).
build_packages=(
  cmake g++ pkg-config ccache
  qt6-base-dev qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n libgl-dev
  libusb-1.0-0-dev
  libssl-dev zlib1g-dev
)
package_packages=(dpkg-dev file)
# The test tools come with `test`: the emulated USB boards, the validators of
# the desktop entry and the metainfo, lintian, valgrind, and clang with its
# sanitizer and libFuzzer runtime (see clang_runtime_package).
test_packages=(
  "${package_packages[@]}"
  umockdev libumockdev-dev
  appstream desktop-file-utils lintian
  valgrind
  clang llvm
)

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  apt_update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
apt_update() {
  "${sudo[@]}" apt-get update -qq
}

# clang's sanitizer and libFuzzer runtime is packaged per clang version
# (libclang-rt-14-dev beside clang 14, and so on); older releases keep it in
# libclang-common-N-dev. The package is the one this release offers for the
# clang that is installed.
clang_runtime_package() {
  local major names name candidate
  major=$(clang -dumpversion | cut -d. -f1)
  names=("libclang-rt-$major-dev" libclang-rt-dev "libclang-common-$major-dev")
  for name in "${names[@]}"; do
    if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed' \
       && [ -n "$(dpkg -L "$name" 2>/dev/null | grep -m1 'libclang_rt\.')" ]; then
      echo "$name"
      return 0
    fi
  done
  [ -n "$(ls /var/lib/apt/lists/ 2>/dev/null | grep -m1 _Packages)" ] || apt_update
  for name in "${names[@]}"; do
    candidate=$(apt-cache policy "$name" 2>/dev/null | awk '/Candidate:/ {print $2}')
    if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
      echo "$name"
      return 0
    fi
  done
  echo "no package of clang $major's runtime found (libclang-rt-$major-dev)" >&2
  return 1
}

install_for_tests() {
  install_missing "${build_packages[@]}" "${test_packages[@]}"
  local runtime
  runtime=$(clang_runtime_package)
  install_missing "$runtime"
}

# Configures the build folder; "$@" are the targets (none: everything).
build() {
  local werror=OFF targets=()
  [ "${CI:-}" = "true" ] && werror=ON
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSTWAND_WERROR=$werror >/dev/null
  cmake --build "$build_dir" -j "$(nproc)" "${targets[@]}"
}

# The Debian package from a folder of its own that builds only what ships,
# with the flags the tests ran with. SOURCE_DATE_EPOCH is the last commit's
# time, so two builds of one commit give the same package.
package() {
  local package_dir=${OSTWAND_PACKAGE_BUILD_DIR:-$root/build-package}
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
    if [ -z "$SOURCE_DATE_EPOCH" ]; then
      echo "not a git checkout: set SOURCE_DATE_EPOCH for a reproducible package" >&2
      SOURCE_DATE_EPOCH=$(date +%s)
    fi
  fi
  export SOURCE_DATE_EPOCH
  cmake -S "$root" -B "$package_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$package_dir" -j "$(nproc)"
  cpack --config "$package_dir/CPackConfig.cmake" -B "$package_dir/package"
  ls "$package_dir"/package/ostwand_*.deb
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
    install_missing "${build_packages[@]}"
    # The program and its translations only; it reads them from its own
    # folder when it runs from the build tree.
    build ostwand ostwand_app_lrelease
    exec "$build_dir/app/ostwand"
    ;;
  test)
    install_for_tests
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
    install_missing "${build_packages[@]}"
    build
    ;;
  package)
    install_missing "${build_packages[@]}" "${package_packages[@]}"
    package
    ;;
  bench)
    install_missing "${build_packages[@]}"
    build
    "$root/bench/table.sh" "$build_dir"
    ;;
  screenshot)
    install_missing "${build_packages[@]}"
    build
    QT_QPA_PLATFORM=offscreen "$build_dir/app/ostwand_screenshot" "$root/docs/screenshot.png"
    ;;
  *)
    echo "usage: $0 run|test [--sanitize|--tsan]|build|package|screenshot|bench" >&2
    exit 2
    ;;
esac
