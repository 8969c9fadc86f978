#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, test and run Qokari, and makes the ja_JP.eucJP
# locale the dialog tests play under. Does nothing when all are present.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev zlib1g-dev libdeflate-dev libsnappy-dev
  libjpeg62-turbo-dev libspng-dev libpng-dev libwebp-dev
  libvorbis-dev libogg-dev libtheora-dev
  libgsm1-dev libmpg123-dev libmp3lame-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-dejavu-core fonts-urw-base35
  libpixman-1-dev
  libx11-dev libxi-dev libdbus-1-dev
  xvfb xauth openbox mutter dbus-x11 xfwm4 metacity x11-utils x11-xkb-utils x11-xserver-utils xdotool zenity
  locales gettext-base
  ibus ibus-anthy ibus-hangul imagemagick
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev
)
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -ne 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
# A Japanese desktop whose locale is not UTF-8. localedef may end with a warning's status and still
# have made the locale.
has_eucjp() { locale -a 2>/dev/null | grep -qix 'ja_JP\.eucjp'; }
if ! has_eucjp; then
  $SUDO localedef -i ja_JP -f EUC-JP ja_JP.eucJP || has_eucjp
fi
