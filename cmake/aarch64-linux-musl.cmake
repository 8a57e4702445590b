# SPDX-License-Identifier: MIT
# Static musl build for 64-bit ARM Linux (musl-dev:arm64 through multiarch),
# run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(musl_gcc aarch64-linux-musl-gcc)
set(musl_lib /usr/lib/aarch64-linux-musl)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(musl_binutils aarch64-linux-gnu-)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
