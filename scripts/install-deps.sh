#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when missing
# (the Python module's for Debian's /usr/bin/python3: its headers, pybind11,
# NumPy and pandas, Dask and pytest for its tests; toulbar2, the solver that
# -query mpe runs where elimination cannot); further package names
# given as arguments are installed too (the benchmarks ask for
# python3-matplotlib for their plots).
set -euo pipefail

packages=(cmake g++ make zlib1g-dev libexpat1-dev libgtest-dev gzip
          python3 python3-dev python3-pybind11 python3-numpy python3-pandas python3-dask python3-distributed
          python3-pytest toulbar2 "$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq "${missing[@]}"
