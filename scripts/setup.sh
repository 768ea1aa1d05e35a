#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine.
set -euo pipefail

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# ffmpeg/ffprobe read and write the AVI files of the tests, Pillow the
# bitmaps; a comma-decimal locale checks that numbers keep their full stop.
# numpy, pytest and matplotlib serve the Python package and its commands;
# Open3D and PCL's tools read the point clouds they export.
# aiohttp serves vks-live; headless Chromium, its driver and Selenium test its page.
# pip, setuptools, wheel and venv install the package into a private
# environment in a test.
# clang and its runtime libraries (libFuzzer) build the fuzz targets;
# clang-format and clang-tidy check the sources.
# MinGW-w64 (the posix threads variant, which has std::thread) cross-builds
# the Windows files, 64- and 32-bit; wine64 runs the 64-bit ones. wine32 is
# left out: on a kernel that runs no 32-bit code (as the CI machine's) it
# cannot start, and once installed the wine command starts through it, so
# the 64-bit programs fail too.
packages=(cmake ninja-build g++ pkg-config binutils libgtest-dev libgmock-dev googletest libbenchmark-dev
          g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix wine64 wine
          g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
          clang libclang-rt-14-dev clang-format clang-tidy
          ffmpeg python3 python3-pil locales
          python3-numpy python3-pytest python3-matplotlib python3-open3d pcl-tools
          python3-aiohttp chromium chromium-driver python3-selenium help2man
          python3-pip python3-setuptools python3-wheel python3-venv)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}"
fi

if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if ! grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'de_DE.UTF-8 UTF-8' | $sudo_cmd tee -a /etc/locale.gen >/dev/null
  fi
  $sudo_cmd locale-gen >/dev/null
fi
