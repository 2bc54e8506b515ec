#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the benchmarks and the fuzz targets
# need. Idempotent: apt-get runs only when a package is missing. Works as root or through sudo.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-14 libclang-rt-14-dev
  # model library
  libeigen3-dev nlohmann-json3-dev
  # engine
  libreaderwriterqueue-dev
  # tests and benchmarks (zita-convolver and soxr are measured against, never linked into the product)
  googletest libgtest-dev libgmock-dev libbenchmark-dev libzita-convolver-dev libsoxr-dev
  # editor graphics: Cairo drawing, fonts through FreeType, SVG icons, JPEG/PNG decoding;
  # Roboto and Play are the editor's two faces (shipped in resources/, installed here for the
  # script that copies them)
  libcairo2-dev libfreetype-dev librsvg2-dev libstb-dev fonts-roboto-unhinted fonts-play
  # the plug-in's editor window inside a host (X11), and the test host's synthetic input
  libx11-dev libxtst-dev
  # dialogs and links inside a host: run as programs, never linked
  zenity xdg-utils
  # the standalone program: window, menus and dialogs; audio and MIDI devices
  libgtk-3-dev librtaudio-dev librtmidi-dev
  # integration tests: a real display and a real audio server with no hardware; the locale
  # sources from which the tests build a language with a decimal comma
  xvfb xdotool xauth jackd2 libjack-jackd2-dev locales
  # benchmark peer of the FFT (GPL: measured against, never linked into the product)
  libfftw3-dev
  # VST 3 integration tests: a real host (plug-in scanner and headless Lua sessions)
  ardour
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
