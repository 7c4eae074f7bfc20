#!/usr/bin/env bash
# Installs what building, starting and testing Nevo needs on Debian 12.
# Quick when everything is already there: apt runs only for missing packages,
# npm ci only when the lock file has changed since the last install.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
  # host build
  cmake g++ pkg-config make
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcpp-httplib-dev libcurl4-openssl-dev libssl-dev nlohmann-json3-dev
  libpng-dev zlib1g-dev
  libgtest-dev googletest
  # host window tests, screenshots and benchmarks
  webkit2gtk-driver xdotool imagemagick wrk
  # printed PDF pages read back in the window test: pdfinfo, pdftotext
  poppler-utils
  # installation tests: desktop entry checks, MIME database, user folders
  desktop-file-utils shared-mime-info xdg-user-dirs
  # house checks (scripts/check.sh)
  clang-format clang-tidy shellcheck
  # page and tests
  nodejs npm chromium xvfb xauth libxml2-utils fonts-dejavu-core
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for pkg in "${APT_PACKAGES[@]}"; do
  # nodejs may come from another source whose npm is bundled; accept a working npm.
  if [ "$pkg" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Asennetaan paketit: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

stamp=node_modules/.nevo-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  npm ci --no-audit --no-fund
  cp package-lock.json "$stamp"
fi
