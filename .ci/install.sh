# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by .ci/run: what each stage needs beyond the machine image, and
# the install stage, which installs the union for the stages asked, only
# what is missing. A need is `command:package`, or `:package` where no
# command tells; a package `name:arch` adds that architecture first.

# Configuring and building, tests included: CMake stops without these.
needs_build=(cmake:cmake make:make ninja:ninja-build g++:g++ readelf:binutils :libgtest-dev
	clang:clang ld.lld:lld)
# Every row of the test suite, none left to skip.
needs_tests=("${needs_build[@]}" ld.mold:mold strace:strace setpriv:util-linux dash:dash
	python3:python3 arm-none-eabi-gcc:gcc-arm-none-eabi :libnewlib-arm-none-eabi
	:libstdc++-arm-none-eabi-newlib :picolibc-arm-none-eabi ccache:ccache meson:meson distcc:distcc distccd:distcc
	sccache:sccache mandoc:mandoc zip:zip unzip:unzip pgrep:procps)
needs_wine=(wine:wine :wine64)
# The cross compilers and the multiarch C libraries of the release's hosts.
needs_hosts=(musl-gcc:musl-tools aarch64-linux-musl-gcc:musl-dev:arm64
	arm-linux-musleabihf-gcc:musl-dev:armhf i386-linux-musl-gcc:musl-dev:i386
	aarch64-linux-gnu-g++:g++-aarch64-linux-gnu arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf
	i686-linux-gnu-g++:g++-i686-linux-gnu x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64
	:libc6:arm64 :libc6:armhf :libc6:i386)
needs_debian=(dpkg-deb:dpkg dpkg-shlibdeps:dpkg-dev lintian:lintian)

# What `stage` (NAME or NAME:ARGUMENT) needs, a word each.
stage_needs() { # stage
	case $1 in
	install) ;;
	lint)
		echo "${needs_build[@]}" clang-format:clang-format clang-tidy:clang-tidy cppcheck:cppcheck \
			shellcheck:shellcheck mandoc:mandoc groff:groff-base
		;;
	native | hermetic | sanitize) echo "${needs_tests[@]}" ;;
	cmake4) echo "${needs_tests[@]}" npm:npm ;;
	macos) echo "${needs_build[@]}" npm:npm ;;
	memcheck) echo "${needs_tests[@]}" valgrind:valgrind ;;
	cross:*)
		echo "${needs_tests[@]}"
		case ${1#cross:} in
		s390x*) echo s390x-linux-gnu-g++:g++-s390x-linux-gnu qemu-s390x:qemu-user ;;
		i686-linux-gnu) echo i686-linux-gnu-g++:g++-i686-linux-gnu ;;
		arm-linux-gnueabihf | arm) echo arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf qemu-arm:qemu-user ;;
		aarch64-linux-gnu) echo aarch64-linux-gnu-g++:g++-aarch64-linux-gnu qemu-aarch64:qemu-user ;;
		x86_64-linux-musl) echo musl-gcc:musl-tools ;;
		aarch64-linux-musl) echo aarch64-linux-musl-gcc:musl-dev:arm64 aarch64-linux-gnu-g++:g++-aarch64-linux-gnu qemu-aarch64:qemu-user ;;
		arm-linux-musleabihf) echo arm-linux-musleabihf-gcc:musl-dev:armhf arm-linux-gnueabihf-g++:g++-arm-linux-gnueabihf qemu-arm:qemu-user ;;
		i686-linux-musl) echo i386-linux-musl-gcc:musl-dev:i386 i686-linux-gnu-g++:g++-i686-linux-gnu ;;
		x86_64*) echo x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 "${needs_wine[@]}" ;;
		# A first word alone (cross:i686) may name two hosts: both.
		*) echo "${needs_hosts[@]}" s390x-linux-gnu-g++:g++-s390x-linux-gnu qemu-s390x:qemu-user "${needs_wine[@]}" ;;
		esac
		;;
	packages)
		echo "${needs_build[@]}" "${needs_debian[@]}" "${needs_wine[@]}" musl-gcc:musl-tools \
			x86_64-w64-mingw32-g++:g++-mingw-w64-x86-64 mandoc:mandoc
		;;
	release)
		echo "${needs_tests[@]}" "${needs_hosts[@]}" "${needs_debian[@]}" "${needs_wine[@]}" \
			qemu-aarch64:qemu-user qemu-arm:qemu-user man:man-db groff:groff-base
		;;
	*) die "no stage $1: see .ci/run --list" ;;
	esac
}

stage_install() { # stage...
	local missing=() architectures=() need command package architecture
	for need in $(for stage in "$@"; do stage_needs "$stage"; done | tr ' ' '\n' | sort -u); do
		command=${need%%:*} package=${need#*:}
		if [ -n "$command" ]; then
			command -v "$command" >/dev/null 2>&1 && continue
		else
			dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep 'ok installed' >/dev/null && continue
		fi
		missing+=("$package")
		[[ $package != *:* ]] || architectures+=("${package#*:}")
	done
	for architecture in $(printf '%s\n' "${architectures[@]}" | sort -u); do
		if ! dpkg --print-foreign-architectures | grep -x "$architecture" >/dev/null; then
			dpkg --add-architecture "$architecture"
		fi
	done
	# A new architecture comes with a package of it, so with an update.
	if ((${#missing[@]})); then
		mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sort -u)
		step "installing ${missing[*]}"
		apt-get update
		DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
	fi
}
