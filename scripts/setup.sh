#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine: both toolchains (x86_64 and
# the host's 32-bit i486 ABI), the add-on's libraries and the stand-ins' libraries.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential tzdata cmake pkg-config file g++-multilib gcc-multilib clang clang-format \
  libclang-rt-14-dev valgrind \
  librapidxml-dev libp8-platform-dev libp8-platform2:i386 \
  zlib1g-dev zlib1g-dev:i386 \
  libcurl4-openssl-dev libcurl4-openssl-dev:i386 \
  libcpp-httplib-dev libssl-dev libcpp-httplib0.11:i386 libssl-dev:i386 \
  googletest libgtest-dev libbenchmark-dev \
  chromium fonts-dejavu-core python3
