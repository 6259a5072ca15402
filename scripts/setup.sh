#!/usr/bin/env bash
# Installs what the build needs (Debian packages), then configures and builds in Release.
#   scripts/setup.sh [BUILD_DIR]      default BUILD_DIR: build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

packages=(g++ cmake ninja-build qt6-base-dev libisal-dev libhts-dev libgtest-dev libbenchmark-dev
          libcairo2-dev libboost-math-dev fonts-dejavu-core pkg-config python3
          tabix)  # tabix: bgzip, for the tests of bgzip input
. scripts/packages.sh
install_missing "${packages[@]}"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build"
