# SPDX-License-Identifier: MIT
#
# objstamp_stamp_objects(<target>...)
#
# Stamps every object that CMake compiles for each named target (a static or
# shared library, an object library or an executable) as EABI version 4,
# right after that object is compiled and before anything archives or links
# it. "Already EABI 4!" counts as done; any other refusal fails the build
# with the object's path and the message. Needs the imported or built
# executable objstamp::objstamp. Makefile and Ninja generators only.

function(objstamp_stamp_objects)
	if(NOT TARGET objstamp::objstamp)
		message(FATAL_ERROR "objstamp_stamp_objects: there is no objstamp::objstamp target")
	endif()
	if(NOT CMAKE_GENERATOR MATCHES "Makefiles|^Ninja$")
		message(FATAL_ERROR "objstamp_stamp_objects: needs a Makefile or Ninja generator, "
			"not ${CMAKE_GENERATOR}")
	endif()

	# The launcher learns where objstamp is from a file, since the property
	# that reaches every compile rule, assembler ones included, takes no
	# generator expressions.
	set(path_file "${CMAKE_BINARY_DIR}/objstamp-path.txt")
	get_property(generated GLOBAL PROPERTY _objstamp_path_file_generated)
	if(NOT generated)
		file(GENERATE OUTPUT "${path_file}" CONTENT "$<TARGET_FILE:objstamp::objstamp>")
		set_property(GLOBAL PROPERTY _objstamp_path_file_generated TRUE)
	endif()

	set(launch_script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/objstamp-launch.cmake")
	get_target_property(real objstamp::objstamp ALIASED_TARGET)
	if(NOT real)
		get_property(real GLOBAL PROPERTY _objstamp_host_build)
	endif()

	foreach(target IN LISTS ARGN)
		if(NOT TARGET "${target}")
			message(FATAL_ERROR "objstamp_stamp_objects: no target named ${target}")
		endif()
		get_target_property(type "${target}" TYPE)
		if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
			message(FATAL_ERROR "objstamp_stamp_objects: ${target} compiles no objects (${type})")
		endif()
		# RULE_LAUNCH_COMPILE, unlike <LANG>_COMPILER_LAUNCHER, also wraps
		# assembler sources (startup code); a ccache launcher still runs
		# inside it.
		get_target_property(existing "${target}" RULE_LAUNCH_COMPILE)
		if(existing)
			message(FATAL_ERROR "objstamp_stamp_objects: ${target} already has a compile launcher")
		endif()
		set_property(TARGET "${target}" PROPERTY RULE_LAUNCH_COMPILE
			"\"${CMAKE_COMMAND}\" \"-DOBJSTAMP_PATH_FILE=${path_file}\" -P \"${launch_script}\" --")
		if(real)
			add_dependencies("${target}" "${real}")
		endif()
	endforeach()
endfunction()
