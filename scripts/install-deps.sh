#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
# Does nothing when all are present; refreshes the package lists only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ ccache pkg-config clang libclang-rt-14-dev libomp-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libboost1.81-all-dev liblog4cplus-dev libeigen3-dev
  libopencv-core-dev libopencv-imgproc-dev
  libhdf5-dev hdf5-tools python3-h5py libopenexr-dev libimath-dev openexr
  libfreeimage-dev libxerces-c-dev libqhull-dev
  zlib1g-dev libbz2-dev libglew-dev libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
  libstb-dev libfast-float-dev
  libceres-dev liblapack-dev
  imagemagick util-linux libxml2-utils
  bzip2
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

echo "installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
