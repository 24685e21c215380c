#!/usr/bin/env bash
# Redraws the editor's seven embedded pictures in resources/ with make_images.py.
# The build uses the committed PNGs and needs none of this; the drawing
# packages are installed here, only when missing.
#
# Usage: tools/images/regenerate.sh [name ...]   (default: all seven)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"

packages=(python3 python3-cairo python3-numpy fontconfig fonts-kaushanscript)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo_cmd="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Debian's interpreter, which is the one that sees python3-cairo and python3-numpy.
/usr/bin/python3 "$here/make_images.py" "$repo/resources" "$@"
