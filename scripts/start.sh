#!/usr/bin/env bash
# Sets up, builds and starts Nevo. Without the host executable (or without a
# display) the page is served on loopback for a browser.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if grep -q 'add_executable' host/CMakeLists.txt 2>/dev/null; then
  cmake -S host -B build/host -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  # Only the program itself: the test programs are built by the test command.
  cmake --build build/host --target Nevo -j2
  exec build/host/Nevo "$@"
fi
exec node scripts/serve.js
