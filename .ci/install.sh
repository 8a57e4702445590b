# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run: the tools CI needs beyond the machine image, installed
# only when missing, each named by its Debian package.
missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2"); }
need_package() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'ok installed' || missing+=("$1"); }

stage_install() {
	missing=()
	need_command cmake cmake
	need_command make make
	need_command ninja ninja-build
	need_command g++ g++
	need_command clang clang
	need_command ld.lld lld
	need_command ld.mold mold
	need_command readelf binutils
	need_command strace strace
	need_command setpriv util-linux
	need_command dash dash
	need_command clang-format clang-format
	need_command clang-tidy clang-tidy
	need_command cppcheck cppcheck
	need_command shellcheck shellcheck
	need_command valgrind valgrind
	need_command qemu-s390x qemu-user
	need_command qemu-arm qemu-user
	need_command s390x-linux-gnu-g++ g++-s390x-linux-gnu
	need_command i686-linux-gnu-g++ g++-i686-linux-gnu
	need_command arm-linux-gnueabihf-g++ g++-arm-linux-gnueabihf
	need_command musl-gcc musl-tools
	need_command x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
	need_command wine wine
	need_package wine64
	need_command mandoc mandoc
	need_command man man-db
	need_command groff groff-base
	need_command dpkg-deb dpkg
	need_command dpkg-shlibdeps dpkg-dev
	need_command lintian lintian
	need_package libgtest-dev
	need_command python3 python3
	need_command arm-none-eabi-gcc gcc-arm-none-eabi
	need_command ccache ccache
	need_command meson meson
	need_command npm npm
	need_command distcc distcc
	need_command distccd distcc
	need_command sccache sccache
	need_package libnewlib-arm-none-eabi
	# g++ and libstdc++_nano for the rows of an image at version 4 throughout.
	need_package libstdc++-arm-none-eabi-newlib
	# Other architectures' libraries through multiarch: musl for the
	# static release builds, glibc for the Debian packages' dependencies.
	local new_architecture=false architecture
	for architecture in arm64 armhf i386; do
		if ! dpkg --print-foreign-architectures | grep -qx "$architecture"; then
			dpkg --add-architecture "$architecture"
			new_architecture=true
		fi
	done
	need_command aarch64-linux-gnu-g++ g++-aarch64-linux-gnu
	need_command qemu-aarch64 qemu-user
	need_command aarch64-linux-musl-gcc musl-dev:arm64
	need_command arm-linux-musleabihf-gcc musl-dev:armhf
	need_command i386-linux-musl-gcc musl-dev:i386
	need_package libc6:arm64
	need_package libc6:armhf
	need_package libc6:i386
	if ((${#missing[@]})) || $new_architecture; then
		step "installing ${missing[*]}"
		apt-get update
		DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
	fi
}
