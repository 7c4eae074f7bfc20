#!/usr/bin/env bash
# Builds Nevo.exe for 64-bit Windows and the host's Windows tests with
# Debian's MinGW-w64 compilers: bash scripts/build-windows.sh [BUILD_FOLDER]
# (build/windows by default). The tests then run under Wine with
# `ctest --test-dir BUILD_FOLDER`. Any further arguments go to cmake's
# configure step (-DNEVO_VERSION=1.3.0 and the like).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/windows}
shift || true

# cpp-httplib's single header, from Debian's source package of the same
# version as the Linux build's. Fetched once into a cache, not at every build.
cache=build/cache/cpp-httplib
if [ ! -f "$cache/httplib.h" ]; then
  mkdir -p "$cache/download"
  (cd "$cache/download" && apt-get source --download-only cpp-httplib >/dev/null)
  orig=$(find "$cache/download" -maxdepth 1 -name 'cpp-httplib_*.orig.tar.*' | head -n 1)
  if [ -z "$orig" ]; then
    echo "cpp-httplib-lähdepakettia ei saatu (tarvitaan deb-src-rivi: bash scripts/setup.sh)" >&2
    exit 1
  fi
  tar -xf "$orig" -C "$cache/download" --wildcards --no-anchored 'httplib.h'
  found=$(find "$cache/download" -name httplib.h -not -path '*/split/*' | head -n 1)
  cp "$found" "$cache/httplib.h.part"
  mv "$cache/httplib.h.part" "$cache/httplib.h"
fi

cmake -S host -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/host/cmake/mingw-w64-x86_64.cmake" \
  -DNEVO_HTTPLIB_DIR="$PWD/$cache" "$@"
cmake --build "$build" -j2
cmake --build "$build" --target nevo_tests -j2
