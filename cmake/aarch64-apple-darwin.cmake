# SPDX-License-Identifier: MIT
# macOS on Apple silicon, cross-built with zig (see zig-macos.cmake).
set(objstamp_macos_arch aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/zig-macos.cmake)
