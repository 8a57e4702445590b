# SPDX-License-Identifier: MIT
# Static musl build for x86-64 Linux (Debian's musl-tools).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(musl_gcc musl-gcc)
set(musl_lib /usr/lib/x86_64-linux-musl)
include(${CMAKE_CURRENT_LIST_DIR}/musl.cmake)
