#!/usr/bin/env bash
# Installs every package the project builds, tests and runs with.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git lld
  qtbase5-dev qtdeclarative5-dev qtwebengine5-dev libqt5webchannel5-dev libqt5websockets5-dev libqt5svg5-dev
  qt5-image-formats-plugins
  libobs-dev obs-studio obs-plugins
  libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg
  libcurl4-openssl-dev libjsoncpp-dev libminizip-dev zlib1g-dev libjpeg-dev libssl-dev libseccomp-dev
  libwebsocketpp-dev libboost-dev libboost-system-dev rapidjson-dev libcpp-httplib-dev
  libsecret-1-dev libpulse-dev libsndfile1-dev pulseaudio
  libgtest-dev libgmock-dev
  xvfb xauth x11-utils libxtst-dev libxcb-res0-dev libxcb-composite0-dev libxcb-shm0-dev libxcb-xfixes0-dev mesa-utils libgl1-mesa-dri libegl-mesa0 libegl-dev libgles-dev
  nginx libnginx-mod-rtmp
  fonts-noto-cjk qttranslations5-l10n
  pulseaudio-utils
  procps psmisc curl unzip
  dbus-daemon gdb
  openbox
  xdg-utils
)

# apt and dpkg speak the user's language; what this script reads of them is asked
# for in the C locale's English.
missing=()
for p in "${PACKAGES[@]}"; do
  if ! LC_ALL=C dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# Node.js may come from elsewhere than Debian; only install it when absent.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm  >/dev/null 2>&1 || missing+=(npm)

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

# Another package manager may hold apt's locks (a second set-up started alongside, a
# fresh machine's daily upgrade just after boot): apt-get waits for them, and a call
# that still finds one taken is tried again, saying so, for up to LOCK_WAIT_S.
LOCK_WAIT_S="${KAVRO_SETUP_LOCK_WAIT_S:-900}"
LOCK_RETRY_S="${KAVRO_SETUP_LOCK_RETRY_S:-10}"
apt_get() {
  local deadline=$((SECONDS + LOCK_WAIT_S)) output status waiting=""
  while :; do
    status=0
    # Through env: sudo's reset of the environment would drop them. Nothing may ask
    # a question (a package's debconf prompt) while the output is captured.
    output="$($SUDO env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$LOCK_RETRY_S" "$@" 2>&1)" || status=$?
    if [ $status -eq 0 ]; then
      [ -z "$waiting" ] || echo "setup: the lock is free; going on"
      return 0
    fi
    if ! grep -qiE 'could not get lock|unable to (acquire|lock)' <<<"$output"; then
      printf '%s\n' "$output" >&2
      echo "setup: apt-get $1 failed ($status); see apt's words above" >&2
      return $status
    fi
    if [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$output" >&2
      echo "setup: gave up after $LOCK_WAIT_S s: another package manager still holds apt's lock" \
        "(let it finish, or end it, then run the set-up again)" >&2
      return $status
    fi
    if [ -z "$waiting" ]; then
      waiting=1
      echo "setup: another package manager holds apt's lock; waiting for it (up to $LOCK_WAIT_S s):"
      grep -iE -m1 'could not get lock|unable to (acquire|lock)' <<<"$output" | sed 's/^/setup:   /'
    fi
    sleep 1
  done
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
  # The Debian nginx package starts a server on port 80; tests run their own.
  if command -v systemctl >/dev/null 2>&1; then $SUDO systemctl disable --now nginx >/dev/null 2>&1 || true; fi
  $SUDO service nginx stop >/dev/null 2>&1 || true
else
  echo "setup: all packages present"
fi

# npm packages of every folder that has a package.json (the site simulator, the
# benchmarks' servers), or of the folders named: scripts/setup.sh [folder...]
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
folders=("$ROOT")
if [ $# -gt 0 ]; then folders=("${@/#/$ROOT/}"); fi
while IFS= read -r pkg; do
  dir="$(dirname "$pkg")"
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    echo "setup: npm ci in ${dir#$ROOT/}"
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
    touch "$dir/node_modules"
  fi
done < <(find "${folders[@]}" -name package.json -not -path '*/node_modules/*' -not -path "$ROOT/build*" 2>/dev/null)
