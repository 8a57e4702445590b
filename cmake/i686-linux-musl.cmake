# SPDX-License-Identifier: MIT
# Static musl build for 32-bit x86 Linux (musl-dev:i386 through multiarch);
# an x86-64 build machine runs it as it is.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(musl_gcc i386-linux-musl-gcc)
set(musl_lib /usr/lib/i386-linux-musl)
set(musl_binutils i686-linux-gnu-)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
