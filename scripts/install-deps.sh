#!/usr/bin/env bash
# Installs the Debian packages that the build and the tests need, when missing;
# further package names given as arguments are installed too (the benchmarks
# ask for python3, and python3-matplotlib for their plots).
set -euo pipefail

packages=(cmake g++ make zlib1g-dev libexpat1-dev libgtest-dev gzip "$@")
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
