#!/usr/bin/env bash
# Installs the Debian packages that building, testing, fuzzing and plotting need.
# Idempotent: does nothing when every package is already there.
set -euo pipefail

packages=(
  cmake g++ make
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev gnuplot-nox
  libboost-dev
  libflint-arb-dev
  clang libclang-rt-14-dev
  libopenmpi-dev openmpi-bin
  pybind11-dev python3-dev python3-numpy python3-pytest python3-matplotlib python3-scipy
  python3-venv python3-pip python3-setuptools python3-wheel python3-mpmath
  python3-mypy python3-pandas
  coinor-libclp-dev libnlopt-cxx-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
