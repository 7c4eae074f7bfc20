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
  # metric twins of Arial, Times and Courier, which maps name: texts take their true widths
  fonts-liberation
  # Windows build (scripts/build-windows.sh) and its tests under Wine
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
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

# The Windows build takes cpp-httplib's single header from Debian's source
# package, which apt fetches only with a source line for the archive that the
# machine already uses. Added once, when no source line is there.
src_list=/etc/apt/sources.list.d/nevo-deb-src.sources
if ! grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
  src_text=""
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    # The stanzas of the main archive, as source stanzas.
    src_text=$(awk -v RS= -v ORS='\n\n' '/URIs:[^\n]*\/debian(\n|$)/ {
      sub(/Types:[^\n]*/, "Types: deb-src"); print }' /etc/apt/sources.list.d/debian.sources)
  elif [ -f /etc/apt/sources.list ]; then
    src_text=$(sed -n 's/^deb \(.*\/debian .*\)$/deb-src \1/p' /etc/apt/sources.list)
    src_list=/etc/apt/sources.list.d/nevo-deb-src.list
  fi
  if [ -n "$src_text" ]; then
    echo "Lisätään lähdekoodipakettien rivi: $src_list"
    printf '%s\n' "$src_text" | as_root tee "$src_list" >/dev/null
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  fi
fi

stamp=node_modules/.nevo-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  # Optional packages are left out: the PDF reader's lock entry lists a
  # native canvas for Node that would fetch prebuilt binaries; the page only
  # uses the reader in the browser.
  npm ci --no-audit --no-fund --omit=optional
  cp package-lock.json "$stamp"
fi
