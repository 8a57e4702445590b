# SPDX-License-Identifier: MIT
# Static build on musl libc: the smallest binary and the fastest start, for
# release archives and minimal containers.
#
# Debian's musl-tools wraps only the C compiler, and its specs file replaces
# every system include directory with musl's, so libstdc++'s glibc-configured
# headers are not in the path. The command needs none of them: it includes
# the C library's own headers and uses no C++ runtime (no exceptions, RTTI
# or operator new), so the C driver compiles and links it against musl
# alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_CXX_COMPILER musl-gcc)
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti")
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_FIND_ROOT_PATH /usr/lib/x86_64-linux-musl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
