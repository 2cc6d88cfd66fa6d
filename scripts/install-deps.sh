#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: does nothing (and needs no network) when everything is present.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ccache clang-14 libclang-rt-14-dev clang-format
  # Qt 6.4 and QML runtime modules
  qt6-base-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev qt6-tools-dev
  qt6-tools-dev-tools qt6-l10n-tools qt6-image-formats-plugins qt6-multimedia-dev
  qt6-qpa-plugins libqt6svg6
  qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtqml-models
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qtquick-dialogs qml6-module-qttest qml6-module-qtmultimedia
  # libraries
  qcoro-qt6-dev nlohmann-json3-dev libgrpc++-dev libprotobuf-dev protobuf-compiler
  protobuf-compiler-grpc libssh-dev libsodium-dev libqrencode-dev libzxing-dev
  libcpp-httplib-dev libssl-dev zlib1g-dev libxcb1-dev
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth openssh-server openssl
  # the Windows layer: cross-built with mingw-w64 (googletest's sources above), tested under Wine, its
  # signature tests on a copy signed with osslsigncode
  g++-mingw-w64-x86-64-posix wine64 osslsigncode
  # the update download bench compares against curl
  curl
  # the route watch is tested in a network namespace of its own (ip netns, veth pairs)
  iproute2
  # a desktop for the window tests: a window manager with a system tray, X property and input tools
  icewm x11-utils xdotool
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
