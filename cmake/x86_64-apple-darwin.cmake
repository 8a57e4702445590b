# SPDX-License-Identifier: MIT
# macOS on Intel processors, cross-built with zig (see zig-macos.cmake).
set(objstamp_macos_arch x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
