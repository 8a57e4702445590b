# SPDX-License-Identifier: MIT
#
# objstamp_stamp_objects(<target>...)
#
# Stamps every object that CMake compiles for each named target (a static or
# shared library, an object library or an executable) as EABI version 4,
# right after that object is compiled and before anything archives or links
# it. "Already EABI 4!" counts as done; any other refusal fails the build
# with the object's path and the message. An IMPORTED static library (a
# vendor's prebuilt archive) is stamped as a copy in the build tree, made
# again whenever the vendor's archive changes, and the target then names the
# copy; the vendor's file is never written. Needs the imported or built
# executables objstamp::objstamp and objstamp::objstamp-ar. Makefile and
# Ninja generators only.

# The stamped copy of an imported archive at `location`; `suffix` keeps the
# copies of different configurations apart.
function(_objstamp_stamped_copy target location suffix out_var)
	if(NOT IS_ABSOLUTE "${location}")
		message(FATAL_ERROR "objstamp_stamp_objects: ${target}: the archive ${location} "
			"is not an absolute path")
	endif()
	string(MAKE_C_IDENTIFIER "${target}" id)
	get_filename_component(name "${location}" NAME)
	set(copy "${CMAKE_BINARY_DIR}/objstamp-stamped/${id}${suffix}/${name}")
	# Stamped under a temporary name, so that a refused archive never
	# stands in the build tree as if it were done, nor the copy of an
	# older drop.
	add_custom_command(OUTPUT "${copy}"
		COMMAND "${CMAKE_COMMAND}" -E rm -f "${copy}"
		COMMAND "${CMAKE_COMMAND}" -E copy "${location}" "${copy}.tmp"
		COMMAND objstamp::objstamp-ar "${copy}.tmp"
		COMMAND "${CMAKE_COMMAND}" -E rename "${copy}.tmp" "${copy}"
		DEPENDS "${location}" objstamp::objstamp-ar
		COMMENT "objstamp-ar: stamping a copy of ${location}"
		VERBATIM)
	set(${out_var} "${copy}" PARENT_SCOPE)
endfunction()

function(_objstamp_stamp_imported target real)
	get_target_property(configs "${target}" IMPORTED_CONFIGURATIONS)
	set(copies)
	set(properties IMPORTED_LOCATION)
	foreach(config IN LISTS configs)
		string(TOUPPER "${config}" config)
		list(APPEND properties IMPORTED_LOCATION_${config})
	endforeach()
	foreach(property IN LISTS properties)
		get_target_property(location "${target}" ${property})
		if(location)
			string(REPLACE IMPORTED_LOCATION "" suffix "${property}")
			_objstamp_stamped_copy("${target}" "${location}" "${suffix}" copy)
			set_target_properties("${target}" PROPERTIES ${property} "${copy}")
			list(APPEND copies "${copy}")
		endif()
	endforeach()
	if(NOT copies)
		message(FATAL_ERROR "objstamp_stamp_objects: ${target} is an imported library "
			"without an IMPORTED_LOCATION")
	endif()
	string(MAKE_C_IDENTIFIER "objstamp_stamped_${target}" stamp_target)
	add_custom_target(${stamp_target} DEPENDS ${copies})
	if(real)
		add_dependencies(${stamp_target} "${real}")
	endif()
	# Whatever links the imported library now waits for its copy.
	add_dependencies("${target}" ${stamp_target})
endfunction()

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
		get_target_property(imported "${target}" IMPORTED)
		if(imported AND type STREQUAL "STATIC_LIBRARY")
			get_target_property(done "${target}" _objstamp_stamped)
			if(NOT done)
				_objstamp_stamp_imported("${target}" "${real}")
				set_target_properties("${target}" PROPERTIES _objstamp_stamped TRUE)
			endif()
			continue()
		elseif(imported)
			message(FATAL_ERROR "objstamp_stamp_objects: ${target} is an imported ${type}: "
				"only imported static libraries can be stamped (as a copy)")
		endif()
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
