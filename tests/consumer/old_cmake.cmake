# SPDX-License-Identifier: MIT
# The package's own check of the CMake version, as a CMake older than it
# needs would meet it: cmake -DSTAGE=<prefix> -P old_cmake.cmake must fail
# with the package's reason.
cmake_minimum_required(VERSION 3.25)
set(CMAKE_VERSION 3.22.1)
find_package(objstamp 1.0 CONFIG REQUIRED PATHS ${STAGE} NO_DEFAULT_PATH)
