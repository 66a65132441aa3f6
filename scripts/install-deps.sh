#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Tovi need, only those missing.
# Runs as root (or through sudo when it is there); never asks a question.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config lld
  # libraries
  zlib1g-dev libminizip-dev libpugixml-dev libcurl4-openssl-dev libarchive-dev libssl-dev
  qt6-base-dev
  qt6-webengine-dev qt6-webchannel-dev
  # Qt's own dialogs and buttons in the client's language
  qt6-translations-l10n
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-pyftpdlib proftpd-basic nginx-light zip unzip fonts-wqy-zenhei procps
  libarchive-tools
  # windows and pages on a real X server without a window manager
  xvfb xauth xdotool
  # the users' locale, zh_CN.UTF-8, which the tests run in (the C library's messages with it)
  locales libc-l10n
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# zh_CN.UTF-8 generated once: enabled in /etc/locale.gen (a line of its own when the file lacks
# it) and built by locale-gen, which builds every enabled locale.
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  if grep -q '^[# ]*zh_CN\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $SUDO sed -i 's/^[# ]*\(zh_CN\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  else
    echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
