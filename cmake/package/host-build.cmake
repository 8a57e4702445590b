# SPDX-License-Identifier: MIT
#
# objstamp inside a cross-compiling project: the project's compilers make
# code for the target, but objstamp must run on the build host. Build it
# apart with the host's default compiler and import the result.
include(ExternalProject)

set(host_binary_dir "${CMAKE_CURRENT_BINARY_DIR}/host")
set(host_commands objstamp objstamp-ar objstamp-cc)
# CMAKE_HOST_EXECUTABLE_SUFFIX is newer than the CMake this needs.
if(CMAKE_HOST_WIN32)
	set(host_suffix .exe)
else()
	set(host_suffix "")
endif()
set(host_binaries)
foreach(command IN LISTS host_commands)
	list(APPEND host_binaries "${host_binary_dir}/${command}${host_suffix}")
endforeach()
# One configuration, so that the binaries land where the imported targets
# say, whatever the project's generator.
if(CMAKE_GENERATOR STREQUAL "Ninja Multi-Config")
	set(host_generator CMAKE_GENERATOR Ninja)
else()
	set(host_generator)
endif()
ExternalProject_Add(objstamp_host_build
	SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}"
	${host_generator}
	BINARY_DIR "${host_binary_dir}"
	CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target ${host_commands}
	BUILD_BYPRODUCTS ${host_binaries}
	INSTALL_COMMAND "")

foreach(command binary IN ZIP_LISTS host_commands host_binaries)
	add_executable(objstamp::${command} IMPORTED GLOBAL)
	set_target_properties(objstamp::${command} PROPERTIES IMPORTED_LOCATION "${binary}")
endforeach()
_objstamp_use_tools(CC_PATH "${host_binary_dir}/objstamp-cc${host_suffix}"
	TOOLS_TARGET objstamp_host_build SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
