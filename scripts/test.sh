#!/usr/bin/env bash
# Sets up and runs every test: the page modules under Node, the page in
# Chromium, and the host with CTest (window tests under Xvfb).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
bash scripts/setup.sh || exit 1

failed=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "!! epäonnistui: $*"; failed=1; }
}

# A hung test must fail the run, not stall it: every test has a time limit where the runner
# supports one, and each layer as a whole has one regardless.
per_test=()
node --help 2>/dev/null | grep -q -- '--test-timeout' && per_test=(--test-timeout=300000)

shopt -s nullglob globstar
unit=(tests/unit/**/*.test.js)
e2e=(tests/e2e/**/*.test.js)

step "tarkistukset" bash scripts/check.sh
[ ${#unit[@]} -gt 0 ] && step "sivun moduulit" timeout 1200 node --test --test-concurrency=2 "${per_test[@]}" "${unit[@]}"
[ ${#e2e[@]} -gt 0 ] && step "sivu Chromiumissa" timeout 2400 node --test --test-concurrency=1 "${per_test[@]}" "${e2e[@]}"

if [ -f host/CMakeLists.txt ]; then
  step "isäntäohjelman käännös" cmake -S host -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo
  step "isäntäohjelman käännös" cmake --build build/host -j2
  # Window tests need a display; Xvfb gives them one.
  step "isäntäohjelman testit" xvfb-run -a ctest --test-dir build/host --output-on-failure
  # The host's tests again with address and undefined-behaviour checks. Tests
  # that start the program in its window are left out: WebKit's own processes
  # are not built with the checks.
  step "isäntäohjelman testit (ASan/UBSan)" cmake -S host -B build/host-asan -DCMAKE_BUILD_TYPE=Debug \
    "-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
  step "isäntäohjelman testit (ASan/UBSan)" cmake --build build/host-asan --target nevo_tests -j2
  step "isäntäohjelman testit (ASan/UBSan)" env ASAN_OPTIONS=verify_asan_link_order=0 \
    LSAN_OPTIONS="suppressions=$PWD/host/tests/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
    xvfb-run -a ctest --test-dir build/host-asan --output-on-failure -E 'NevoProcessTest|WebKitLoader|BuildSettings'
  # A versioned test build (1.3.0) and the same program reporting 1.4.0, the
  # update the window tests offer. It installs itself and checks for updates
  # like a release, but it trusts only manifests signed with the committed TEST
  # key, and only this build lets the environment point the update check at
  # the tests' loopback server (see host/CMakeLists.txt).
  testKey=$(tr -d '\n' < tests/fixtures/update/test-signing-key.pub)
  step "versioitu testikäännös" cmake -S host -B build/host-versioned -DCMAKE_BUILD_TYPE=Release \
    -DNEVO_VERSION=1.3.0 -DNEVO_UPDATE_HOST=nevo-update.test -DNEVO_UPDATE_PUBLIC_KEY="$testKey" \
    -DNEVO_UPDATE_TEST_ENV=ON -DNEVO_TEST_NEXT_VERSION=1.4.0
  step "versioitu testikäännös" cmake --build build/host-versioned --target Nevo NevoNext -j2
  # The whole program in its real window, driven through WebDriver; they start their own Xvfb.
  hostE2e=(tests/host-e2e/**/*.test.js)
  [ ${#hostE2e[@]} -gt 0 ] && step "ohjelma ikkunassa" timeout 1800 node --test --test-concurrency=1 "${per_test[@]}" "${hostE2e[@]}"
fi

# The Windows program cross-built with MinGW-w64, and the host's Windows tests
# run under Wine in a Wine folder of the build's own. One build serves both:
# Nevo.exe is a versioned test build like build/host-versioned (1.3.0, with
# NevoNext.exe reporting 1.4.0, the test update key and the test-only update
# settings), while the core tests keep a development build's settings.
if [ -f host/cmake/mingw-w64-x86_64.cmake ]; then
  winTestKey=$(tr -d '\n' < tests/fixtures/update/test-signing-key.pub)
  step "Windows-käännös" bash scripts/build-windows.sh build/windows \
    -DNEVO_VERSION=1.3.0 -DNEVO_UPDATE_HOST=nevo-update.test -DNEVO_UPDATE_PUBLIC_KEY="$winTestKey" \
    -DNEVO_UPDATE_TEST_ENV=ON -DNEVO_TEST_NEXT_VERSION=1.4.0
  step "Windows-testit Winessä" xvfb-run -a ctest --test-dir build/windows --output-on-failure
  # Nevo.exe as a user meets it: installed, started, updated and removed under
  # Wine. One file at a time: Wine is slow to start and the tests watch its windows.
  winE2e=(tests/win-e2e/**/*.test.js)
  [ ${#winE2e[@]} -gt 0 ] && step "Windows-ohjelma Winessä" env NEVO_WIN_EXE="$PWD/build/windows/Nevo.exe" \
    timeout 2400 xvfb-run -a node --test --test-concurrency=1 "${per_test[@]}" "${winE2e[@]}"
fi

if [ $failed -ne 0 ]; then
  echo "TESTIT EPÄONNISTUIVAT"
  exit 1
fi
echo "Kaikki testit läpäisty."
