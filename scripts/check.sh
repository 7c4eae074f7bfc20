#!/usr/bin/env bash
# Checks the house rules: lint and formatting of the page, tests and scripts,
# formatting and static analysis of the host, and the JSDoc types of the page
# modules. `--fix` rewrites what the formatters can fix; `--quick` leaves out
# clang-tidy, which needs a configured host build and takes minutes.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1

fix=0
quick=0
for arg in "$@"; do
  case "$arg" in
    --fix) fix=1 ;;
    --quick) quick=1 ;;
    *) echo "tuntematon valinta: $arg" >&2; exit 2 ;;
  esac
done

failed=0
step() {
  echo "== $1"
  shift
  "$@" || { echo "!! tarkistus ei mennyt läpi: $1"; failed=1; }
}

mapfile -t host_sources < <(git ls-files 'host/*.cc' 'host/*.h')
mapfile -t shell_scripts < <(git ls-files '*.sh' .ci/run scripts/hooks/pre-commit)

if [ "$fix" = 1 ]; then
  npx prettier --log-level warn --write . || failed=1
  clang-format -i "${host_sources[@]}" || failed=1
fi

step "ESLint" npx eslint --max-warnings 0 .
step "Prettier" npx prettier --log-level warn --check .
step "clang-format" clang-format --dry-run --Werror "${host_sources[@]}"
step "shellcheck" shellcheck "${shell_scripts[@]}"
step "tsc (JSDoc-tyypit)" npx tsc -p tsconfig.json

if [ "$quick" = 0 ]; then
  # clang-tidy reads the compiler's view of each file from a configured build.
  tidy_build=build/check
  cmake -S host -B "$tidy_build" -DCMAKE_BUILD_TYPE=Debug >/dev/null || failed=1
  # Windows-only sources are compiled by the Windows build, not this one.
  mapfile -t tidy_sources < <(git ls-files 'host/core/*.cc' 'host/platform/linux/*.cc' ':!host/core/windows/*')
  step "clang-tidy" run-clang-tidy -quiet -p "$tidy_build" "${tidy_sources[@]/#/$PWD/}"
fi

exit $failed
