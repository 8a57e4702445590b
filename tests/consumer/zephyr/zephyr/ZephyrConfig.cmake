# SPDX-License-Identifier: MIT
#
# As much of Zephyr 2.7's package as the stamped runtime meets: the
# toolchain is set up inside find_package(Zephyr); the board's CPU flags are
# kept in TOOLCHAIN_C_FLAGS, not CMAKE_C_FLAGS; libgcc's directory is asked
# of the driver with them at configure time; and the image is linked
# -nostdlib -L<that directory> -lgcc from the app library and the kernel's.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
project(Zephyr-Kernel LANGUAGES C)

list(APPEND TOOLCHAIN_C_FLAGS -mcpu=cortex-m3 -mthumb)
execute_process(COMMAND ${CMAKE_C_COMPILER} ${TOOLCHAIN_C_FLAGS} --print-libgcc-file-name
	OUTPUT_VARIABLE LIBGCC_FILE_NAME OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(LIBGCC_DIR "${LIBGCC_FILE_NAME}" DIRECTORY)

add_library(zephyr_interface INTERFACE)
target_compile_options(zephyr_interface INTERFACE ${TOOLCHAIN_C_FLAGS} -ffreestanding -O2)
add_library(app STATIC)
target_link_libraries(app PUBLIC zephyr_interface)
add_library(kernel STATIC ${CMAKE_CURRENT_LIST_DIR}/kernel.c)
target_link_libraries(kernel PUBLIC zephyr_interface)
add_executable(zephyr_prebuilt ${CMAKE_CURRENT_LIST_DIR}/start.c)
set_target_properties(zephyr_prebuilt PROPERTIES SUFFIX .elf)
target_link_libraries(zephyr_prebuilt PRIVATE zephyr_interface -Wl,--whole-archive app
	-Wl,--no-whole-archive kernel "-L\"${LIBGCC_DIR}\"" gcc)
target_link_options(zephyr_prebuilt PRIVATE ${TOOLCHAIN_C_FLAGS} -nostdlib -Wl,-e,_start
	"-Wl,-Map=$<TARGET_FILE:zephyr_prebuilt>.map")
