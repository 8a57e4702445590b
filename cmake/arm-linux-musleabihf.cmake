# SPDX-License-Identifier: MIT
# Static musl build for 32-bit ARM Linux, hard float (musl-dev:armhf through
# multiarch), run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(musl_gcc arm-linux-musleabihf-gcc)
set(musl_lib /usr/lib/arm-linux-musleabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(musl_binutils arm-linux-gnueabihf-)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
