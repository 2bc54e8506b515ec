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
