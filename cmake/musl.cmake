# SPDX-License-Identifier: MIT
# What every static musl build shares; each <triple>.cmake names its
# processor, its musl wrapper, its binutils' prefix and, if the build machine
# cannot run it, the emulator, then includes this. These are the release builds: the smallest
# binaries and the fastest start.
#
# Debian's musl packages wrap only the C compiler, and their specs file
# replaces every system include directory with musl's, so libstdc++'s
# glibc-configured headers are not in the path. The commands need none of
# them: they include the C library's own headers and use no C++ runtime (no
# exceptions, RTTI or operator new), so the C driver compiles and links them
# against musl alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${musl_gcc})
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-rtti -ffunction-sections -fdata-sections")
# A run costs little more than the kernel's exec, so every page the kernel
# maps or the process touches counts: unused code goes; RELRO goes, since a
# static musl program never makes anything read-only after start (it has no
# loader to), and its alignment only costs a page; code and read-only data
# share pages. 9 page faults a run become 6.
set(CMAKE_EXE_LINKER_FLAGS_INIT
	"-static -Wl,--gc-sections -Wl,-z,norelro -Wl,-z,noseparate-code")
# The binutils of the architecture, for install --strip (the build machine's
# strip reads only its own).
if(musl_binutils)
	set(CMAKE_STRIP ${musl_binutils}strip)
endif()

set(CMAKE_FIND_ROOT_PATH ${musl_lib})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
