# SPDX-License-Identifier: MIT
#
# objstamp inside a cross-compiling project: the project's compilers make
# code for the target, but objstamp must run on the build host. Build it
# apart with the host's default compiler and import the result.
include(ExternalProject)

set(host_binary_dir "${CMAKE_CURRENT_BINARY_DIR}/host")
set(host_objstamp "${host_binary_dir}/objstamp${CMAKE_HOST_EXECUTABLE_SUFFIX}")
ExternalProject_Add(objstamp_host_build
	SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
	BINARY_DIR "${host_binary_dir}"
	CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target objstamp
	BUILD_BYPRODUCTS "${host_objstamp}"
	INSTALL_COMMAND "")

add_executable(objstamp::objstamp IMPORTED GLOBAL)
set_target_properties(objstamp::objstamp PROPERTIES IMPORTED_LOCATION "${host_objstamp}")
set_property(GLOBAL PROPERTY _objstamp_host_build objstamp_host_build)
