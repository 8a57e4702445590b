# SPDX-License-Identifier: MIT
#
# objstamp_stamp_objects(<target>...)
# objstamp_stamp_all_objects()
#
# Stamps every object that CMake compiles for each named target (a static or
# shared library, an object library or an executable) as EABI version 4,
# inside the step that compiles it, before anything archives or links it:
# objstamp-cc becomes the target's compile launcher, in front of any launcher
# the target, its directory or the project already has (ccache, distcc,
# CTest's), which then runs inside it. "Already EABI 4!" counts as done; a
# refused object fails its compile, with its path and the message. An
# IMPORTED static library, or an UNKNOWN one whose file is an archive (a
# vendor's prebuilt archive), is stamped as a copy in the build tree, made
# again whenever the vendor's archive changes in content, and the target then
# names the copy; the vendor's file is never written. So are the imported
# libraries it brings in through INTERFACE_LINK_LIBRARIES, and those that
# the stamped targets link, where they are visible at the end of the
# configure, or, declared in a subdirectory without GLOBAL, as it is left.
#
# The objects of an OBJECT library that a named target takes in are stamped
# too, with a note. objstamp_stamp_all_objects() does the same for every
# target of the calling directory and below, whenever it is created.
#
# The link of a stamped executable or shared library, and the archive step
# of a stamped static library, go through objstamp-cc too
# (RULE_LAUNCH_LINK, composed the same way), which checks that every ARM
# relocatable object the step reads (for a link, every file the linker says
# it read, archive members included, the toolchain's own runtime excepted;
# for an archive, the objects it adds) is at EABI version 4, and fails the
# step, naming each one that is not. A
# target that knowingly takes version 5 inputs turns the check off with
# set_target_properties(<target> PROPERTIES OBJSTAMP_CHECK_LINK OFF).
#
# The launchers are put in place at the end of the top-level directory, so
# that the call may come before or after the targets' own settings. Calling
# it again for a target changes nothing. Makefile, Ninja and Ninja
# Multi-Config generators; CMake 3.25 or newer.
#
# objstamp_stamp_runtime([FLAGS <flag>...])
#
# An image at version 4 throughout: the GNU toolchain's own runtime (its
# startfiles, libgcc and the C library, nano.specs' libc_nano.a included),
# copied into the build tree at configure time and stamped there by
# objstamp-cc --runtime, for CMAKE_C_COMPILER and the project's flags
# (CMAKE_C_FLAGS and the directory's COMPILE_OPTIONS, or FLAGS), and linked
# by every target of the calling directory and below, which get -B to the
# copy. A configure after the toolchain's files change makes it again, in
# what changed. The toolchain itself is never written. GCC only, and
# objstamp-cc must be there at configure time: the installed package.

# How the functions below reach objstamp's tools, set once by whoever
# provides them (the installed package, objstamp added as a subdirectory,
# its host build under a cross-compiling project): CC_PATH, objstamp-cc's
# path, fixed at configure time; TOOLS_TARGET, the target that builds the
# tools, if the project builds them; SOURCE_DIR, objstamp's own source
# directory in the project, whose targets are never stamped.
function(_objstamp_use_tools)
	cmake_parse_arguments(PARSE_ARGV 0 arg "" "CC_PATH;TOOLS_TARGET;SOURCE_DIR" "")
	if(NOT arg_CC_PATH OR arg_UNPARSED_ARGUMENTS)
		message(FATAL_ERROR "_objstamp_use_tools: needs CC_PATH, and takes TOOLS_TARGET and "
			"SOURCE_DIR only; given: ${ARGN}")
	endif()
	set_property(GLOBAL PROPERTY _objstamp_cc_path "${arg_CC_PATH}")
	set_property(GLOBAL PROPERTY _objstamp_tools_target "${arg_TOOLS_TARGET}")
	set_property(GLOBAL PROPERTY _objstamp_source_dir "${arg_SOURCE_DIR}")
endfunction()

# The target `name` stands for, through an alias, with its TYPE and whether
# it is IMPORTED.
function(_objstamp_resolve name target_var type_var imported_var)
	get_target_property(aliased "${name}" ALIASED_TARGET)
	if(aliased)
		set(name "${aliased}")
	endif()
	get_target_property(type "${name}" TYPE)
	get_target_property(imported "${name}" IMPORTED)
	set(${target_var} "${name}" PARENT_SCOPE)
	set(${type_var} "${type}" PARENT_SCOPE)
	set(${imported_var} "${imported}" PARENT_SCOPE)
endfunction()

# The stamped copy of an imported archive at `location`; `suffix` keeps the
# copies of different configurations apart. Each target's copies have a
# directory of their own, named for it and, so that hal-m4 and hal.m4 stay
# apart, a digest of its name.
function(_objstamp_stamped_copy caller target location suffix out_var)
	if(NOT IS_ABSOLUTE "${location}")
		message(FATAL_ERROR "${caller}: ${target}: the archive ${location} "
			"is not an absolute path")
	endif()
	string(MAKE_C_IDENTIFIER "${target}" id)
	string(MD5 digest "${target}")
	string(SUBSTRING "${digest}" 0 8 digest)
	get_filename_component(name "${location}" NAME)
	set(${out_var} "${CMAKE_BINARY_DIR}/objstamp-stamped/${id}-${digest}${suffix}/${name}" PARENT_SCOPE)
endfunction()

# `text` as a generator expression's literal: its commas, angle brackets and
# semicolons kept as text.
function(_objstamp_genex_literal text out_var)
	string(REPLACE ">" "$<ANGLE-R>" text "${text}")
	string(REPLACE "," "$<COMMA>" text "${text}")
	string(REPLACE ";" "$<SEMICOLON>" text "${text}")
	set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

# `name`, then name_<CONFIG> for each configuration given.
function(_objstamp_config_names out_var name)
	set(names ${name})
	foreach(config IN LISTS ARGN)
		string(TOUPPER "${config}" config)
		list(APPEND names ${name}_${config})
	endforeach()
	set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# Whether the file at `location` is, or by its name will be, an archive: an
# UNKNOWN IMPORTED library may as well be a shared one.
function(_objstamp_is_archive location out_var)
	if(EXISTS "${location}")
		file(READ "${location}" magic LIMIT 8 HEX)
		if(magic STREQUAL "213c617263683e0a")
			set(${out_var} TRUE PARENT_SCOPE)
			return()
		endif()
	elseif(location MATCHES "\\.(a|lib)$")
		set(${out_var} TRUE PARENT_SCOPE)
		return()
	endif()
	set(${out_var} FALSE PARENT_SCOPE)
endfunction()

# Stamps a copy of each archive an imported static (or UNKNOWN) library
# names, once; `caller` is the function the user called. Its locations are
# read now, at the end of a directory, so that properties set after the call
# count.
function(_objstamp_stamp_imported caller target)
	get_target_property(done "${target}" _objstamp_stamped)
	if(done)
		return()
	endif()
	set_target_properties("${target}" PROPERTIES _objstamp_stamped TRUE)
	get_target_property(type "${target}" TYPE)
	# Every configuration whose file CMake could pick for this build: those
	# the target lists, those the build has (an IMPORTED_LOCATION_<CONFIG>
	# counts without being listed), and those they map to.
	get_target_property(configs "${target}" IMPORTED_CONFIGURATIONS)
	if(NOT configs)
		set(configs)
	endif()
	set(build_configs ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
	list(APPEND configs ${build_configs})
	foreach(config IN LISTS build_configs)
		string(TOUPPER "${config}" config)
		get_target_property(mapped "${target}" MAP_IMPORTED_CONFIG_${config})
		if(mapped)
			list(APPEND configs ${mapped})
		endif()
	endforeach()
	set(copies)
	set(locations)
	set(pairs)
	set(copy_literals)
	_objstamp_config_names(properties IMPORTED_LOCATION ${configs})
	list(REMOVE_DUPLICATES properties)
	foreach(property IN LISTS properties)
		get_target_property(location "${target}" ${property})
		if(NOT location)
			continue()
		endif()
		list(APPEND locations "${location}")
		if(type STREQUAL "UNKNOWN_LIBRARY")
			_objstamp_is_archive("${location}" archive)
			if(NOT archive)
				continue()
			endif()
		endif()
		string(REPLACE IMPORTED_LOCATION "" suffix "${property}")
		_objstamp_stamped_copy("${caller}" "${target}" "${location}" "${suffix}" copy)
		set_target_properties("${target}" PROPERTIES ${property} "${copy}")
		list(APPEND copies "${copy}")
		_objstamp_genex_literal("${location}" location_literal)
		_objstamp_genex_literal("${copy}" copy_literal)
		list(APPEND pairs "${location_literal}" "${copy_literal}")
		list(APPEND copy_literals "${copy_literal}")
	endforeach()
	if(NOT locations)
		message(FATAL_ERROR "${caller}: ${target} is an imported library "
			"without an IMPORTED_LOCATION")
	endif()
	if(NOT copies)
		return() # an UNKNOWN library that is no archive: nothing to stamp
	endif()
	# The check runs on every build, and costs two looks while nothing
	# changed: objstamp-ar --copy compares the vendor's file and the copy with
	# what it recorded when it last found the copy right (device, inode, size,
	# modification and change times), and only after a difference reads the
	# file; it writes the copy only when the content differs, so that nothing
	# links again otherwise. (A step that ran only when the file looked newer
	# would miss a drop unpacked with older times: tar and unzip set the
	# modification time back, never the change time.) Each configuration
	# checks only the copy it links, its own IMPORTED_LOCATION_<CONFIG>; where
	# a MAP_IMPORTED_CONFIG_<CONFIG> or a location that is none of the copies
	# leaves the choice to CMake's fallbacks, it checks every copy. (Not
	# $<TARGET_FILE>: under a project's policies before CMP0112 it would make
	# the copy wait for the target that waits for it.)
	set(chosen "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:${target},MAP_IMPORTED_CONFIG_$<UPPER_CASE:$<CONFIG>>>>>:$<TARGET_PROPERTY:${target},IMPORTED_LOCATION_$<UPPER_CASE:$<CONFIG>>>>")
	string(REPLACE ";" "$<SEMICOLON>" copy_list "${copy_literals}")
	set(command_pairs)
	while(pairs)
		list(POP_FRONT pairs location_literal copy_literal)
		set(checked "$<OR:$<NOT:$<IN_LIST:${chosen},${copy_list}>>,$<STREQUAL:${chosen},${copy_literal}>>")
		list(APPEND command_pairs "$<${checked}:${location_literal}>" "$<${checked}:${copy_literal}>")
	endwhile()
	# One check for all the imports of a directory: a Makefile build pays a
	# few milliseconds for each target it visits, however little it does.
	set_property(DIRECTORY APPEND PROPERTY _objstamp_check_arguments ${command_pairs})
	set_property(DIRECTORY APPEND PROPERTY _objstamp_check_copies ${copies})
	set_property(DIRECTORY APPEND PROPERTY _objstamp_check_imports "${target}")
endfunction()

# The check of the imports _objstamp_stamp_imported() took in since the
# last one, as one target that whatever links them waits for.
function(_objstamp_check_imports)
	get_property(imports DIRECTORY PROPERTY _objstamp_check_imports)
	if(NOT imports)
		return()
	endif()
	get_property(arguments DIRECTORY PROPERTY _objstamp_check_arguments)
	get_property(copies DIRECTORY PROPERTY _objstamp_check_copies)
	set_property(DIRECTORY PROPERTY _objstamp_check_imports)
	set_property(DIRECTORY PROPERTY _objstamp_check_arguments)
	set_property(DIRECTORY PROPERTY _objstamp_check_copies)
	list(JOIN imports ", " names)
	set(what "copy of ${names}")
	list(LENGTH imports count)
	if(count GREATER 1)
		set(what "copies of ${names}")
	endif()
	string(MD5 digest "${imports}")
	string(SUBSTRING "${digest}" 0 8 digest)
	set(check objstamp_check_imports_${digest})
	add_custom_target(${check}
		COMMAND objstamp::objstamp-ar --copy ${arguments}
		BYPRODUCTS ${copies}
		COMMENT "objstamp: checking the stamped ${what}"
		COMMAND_EXPAND_LISTS VERBATIM)
	get_property(tools_target GLOBAL PROPERTY _objstamp_tools_target)
	if(tools_target)
		add_dependencies(${check} "${tools_target}")
	endif()
	foreach(target IN LISTS imports)
		# An archive the build makes itself (ExternalProject) is copied
		# only once whatever makes it has run.
		get_target_property(makers "${target}" MANUALLY_ADDED_DEPENDENCIES)
		if(makers)
			add_dependencies(${check} ${makers})
		endif()
		# Whatever links the imported library now waits for its copy.
		add_dependencies("${target}" ${check})
	endforeach()
endfunction()

# The imported static and UNKNOWN libraries that the given targets link,
# directly or through other targets' INTERFACE_LINK_LIBRARIES, and that are
# visible here.
function(_objstamp_linked_imports out_var)
	set(found)
	set(seen)
	set(pending ${ARGN})
	while(pending)
		list(POP_FRONT pending item)
		# A generator expression ($<LINK_ONLY:...>, $<$<CONFIG:Debug>:...>,
		# as install(EXPORT) writes them): every target it names, in
		# every branch. A namespaced name in one that is no target here is
		# one the package cannot follow.
		if(item MATCHES "\\$<")
			string(REGEX MATCHALL "[A-Za-z0-9_.+-]+(::[A-Za-z0-9_.+-]+)*" names "${item}")
			foreach(name IN LISTS names)
				if(TARGET "${name}")
					list(APPEND pending "${name}")
				elseif(name MATCHES "::" AND NOT name IN_LIST seen)
					list(APPEND seen "${name}")
					message(WARNING "objstamp: ${item} names ${name}, which is no target "
						"here, so an archive it stands for is not stamped (the link check "
						"stops it if it is not at EABI version 4)")
				endif()
			endforeach()
			continue()
		endif()
		if(item IN_LIST seen OR NOT TARGET "${item}")
			continue()
		endif()
		list(APPEND seen "${item}")
		_objstamp_resolve("${item}" item type imported)
		if(imported AND type MATCHES "^(STATIC|UNKNOWN)_LIBRARY$")
			list(APPEND found "${item}")
		endif()
		set(links)
		if(NOT imported AND NOT type STREQUAL "INTERFACE_LIBRARY")
			get_target_property(links "${item}" LINK_LIBRARIES)
		endif()
		get_target_property(interface "${item}" INTERFACE_LINK_LIBRARIES)
		foreach(list IN ITEMS links interface)
			if(${list})
				list(APPEND pending ${${list}})
			endif()
		endforeach()
	endwhile()
	list(REMOVE_DUPLICATES found)
	set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# At the end of a directory that named imported libraries: those, and the
# imported libraries they bring in.
function(_objstamp_stamp_imports_of_directory)
	get_property(named DIRECTORY PROPERTY _objstamp_imports)
	_objstamp_linked_imports(imports ${named})
	foreach(target IN LISTS imports)
		_objstamp_stamp_imported(objstamp_stamp_objects "${target}")
	endforeach()
	_objstamp_check_imports()
endfunction()

# The function to name in a message about imports: the whole-project call,
# once it has been made.
function(_objstamp_caller out_var)
	get_property(directories GLOBAL PROPERTY _objstamp_directories)
	if(directories)
		set(${out_var} objstamp_stamp_all_objects PARENT_SCOPE)
	else()
		set(${out_var} objstamp_stamp_objects PARENT_SCOPE)
	endif()
endfunction()

# As a directory below the top is left: the imported libraries declared
# in it without GLOBAL, which are visible in it (and below) alone, that the
# stamped targets of it and below link, as far as they are known by then
# (named by objstamp_stamp_objects(), or under a directory that
# objstamp_stamp_all_objects() was called for). The others are stamped at
# the end of the top-level directory.
function(_objstamp_stamp_local_imports)
	if(CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
		return()
	endif()
	get_property(local DIRECTORY PROPERTY IMPORTED_TARGETS)
	if(NOT local)
		return()
	endif()
	get_property(named GLOBAL PROPERTY _objstamp_targets)
	get_property(all_dirs GLOBAL PROPERTY _objstamp_directories)
	_objstamp_directory_targets("${CMAKE_CURRENT_SOURCE_DIR}" targets)
	set(stamped)
	foreach(target IN LISTS targets)
		get_target_property(dir "${target}" SOURCE_DIR)
		set(under_all FALSE)
		foreach(all_dir IN LISTS all_dirs)
			cmake_path(IS_PREFIX all_dir "${dir}" NORMALIZE prefix)
			if(prefix)
				set(under_all TRUE)
			endif()
		endforeach()
		if(under_all OR target IN_LIST named)
			list(APPEND stamped "${target}")
		endif()
	endforeach()
	_objstamp_linked_imports(imports ${stamped})
	_objstamp_caller(caller)
	foreach(import IN LISTS imports)
		get_target_property(global "${import}" IMPORTED_GLOBAL)
		if(import IN_LIST local AND NOT global)
			_objstamp_stamp_imported(${caller} "${import}")
		endif()
	endforeach()
	_objstamp_check_imports()
endfunction()

# CMake sets CMAKE_CURRENT_LIST_DIR back to the parent's directory as it
# leaves a subdirectory, after its deferred calls, still in its scope (3.25
# and 4 alike): the moment its targets and imports are all known. (Its
# setting as a directory is entered is no such moment: CMake 4 reports none.)
function(_objstamp_left_list variable access value)
	if(NOT access STREQUAL "MODIFIED_ACCESS" OR CMAKE_CURRENT_SOURCE_DIR STREQUAL CMAKE_SOURCE_DIR)
		return()
	endif()
	get_property(parent DIRECTORY PROPERTY PARENT_DIRECTORY)
	if(value STREQUAL parent)
		_objstamp_stamp_local_imports()
	endif()
endfunction()

# Why a target cannot be stamped because of LTO, or empty: its objects would
# hold no machine code, which the linker generates, so nothing could be
# stamped.
function(_objstamp_lto_reason target out_var)
	# GCC's LTO objects are ELF objects, stamped as any other, and the code
	# its link generates is at version 4: objstamp-cc tells the assembler so.
	if(CMAKE_C_COMPILER_ID STREQUAL "GNU" AND (NOT CMAKE_CXX_COMPILER_ID
			OR CMAKE_CXX_COMPILER_ID STREQUAL "GNU"))
		set(${out_var} "" PARENT_SCOPE)
		return()
	endif()
	set(configs ${CMAKE_CONFIGURATION_TYPES} ${CMAKE_BUILD_TYPE})
	_objstamp_config_names(properties INTERPROCEDURAL_OPTIMIZATION ${configs})
	foreach(property IN LISTS properties)
		get_target_property(value "${target}" ${property})
		if(value)
			set(${out_var} "the property ${property} is ${value}" PARENT_SCOPE)
			return()
		endif()
	endforeach()
	# On the compile line, CMAKE_<LANG>_FLAGS and their configuration's come
	# first, then the directory's options and the target's own: the last
	# -flto or -fno-lto among them decides, for each configuration.
	get_target_property(dir "${target}" SOURCE_DIR)
	get_target_property(target_options "${target}" COMPILE_OPTIONS)
	get_property(dir_options DIRECTORY "${dir}" PROPERTY COMPILE_OPTIONS)
	if(NOT configs)
		set(configs "-") # none
	endif()
	foreach(lang C CXX ASM)
		foreach(config IN LISTS configs)
			set(flag_sets "CMAKE_${lang}_FLAGS=${CMAKE_${lang}_FLAGS}")
			if(NOT config STREQUAL "-")
				string(TOUPPER "${config}" upper)
				list(APPEND flag_sets "CMAKE_${lang}_FLAGS_${upper}=${CMAKE_${lang}_FLAGS_${upper}}")
			endif()
			list(APPEND flag_sets "directory COMPILE_OPTIONS=${dir_options}"
				"COMPILE_OPTIONS=${target_options}")
			set(last "")
			foreach(set IN LISTS flag_sets)
				string(REGEX MATCHALL "-f(no-)?lto[^ ;>]*" found "${set}")
				foreach(option IN LISTS found)
					# -flto-partition=... and the like turn nothing on.
					if(option MATCHES "^-flto(=.*)?$" OR option STREQUAL "-fno-lto")
						string(REGEX REPLACE "=.*" "" where "${set}")
						set(last "${where} has ${option}")
					endif()
				endforeach()
			endforeach()
			if(last MATCHES " has -flto")
				set(${out_var} "${last}" PARENT_SCOPE)
				return()
			endif()
		endforeach()
	endforeach()
	set(${out_var} "" PARENT_SCOPE)
endfunction()

# Whether `target` is of a kind that compiles objects.
function(_objstamp_compiles target out_var)
	get_target_property(type "${target}" TYPE)
	if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
		set(${out_var} TRUE PARENT_SCOPE)
	else()
		set(${out_var} FALSE PARENT_SCOPE)
	endif()
endfunction()

# The targets that compile objects in `dir` and every directory below it,
# except objstamp's own tools when it is built in the tree.
function(_objstamp_directory_targets dir out_var)
	get_property(own GLOBAL PROPERTY _objstamp_source_dir)
	set(found)
	set(pending "${dir}")
	while(pending)
		list(POP_FRONT pending dir)
		if(dir STREQUAL own)
			continue()
		endif()
		get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
		list(APPEND pending ${subdirectories})
		get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
		foreach(target IN LISTS targets)
			_objstamp_compiles("${target}" compiles)
			if(compiles)
				list(APPEND found "${target}")
			endif()
		endforeach()
	endwhile()
	set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# The OBJECT libraries whose objects `target` takes in: named by
# $<TARGET_OBJECTS:...> among its sources, or linked to it directly.
function(_objstamp_absorbed target out_var)
	get_target_property(sources "${target}" SOURCES)
	get_target_property(links "${target}" LINK_LIBRARIES)
	set(names)
	string(REGEX MATCHALL "\\$<TARGET_OBJECTS:[^>]+>" references "${sources}")
	foreach(reference IN LISTS references)
		string(REGEX REPLACE "^\\$<TARGET_OBJECTS:(.+)>$" "\\1" name "${reference}")
		list(APPEND names "${name}")
	endforeach()
	if(links)
		list(APPEND names ${links})
	endif()
	set(found)
	foreach(name IN LISTS names)
		if(NOT TARGET "${name}")
			continue()
		endif()
		_objstamp_resolve("${name}" name type imported)
		if(type STREQUAL "OBJECT_LIBRARY" AND NOT imported)
			list(APPEND found "${name}")
		endif()
	endforeach()
	set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# Puts `ours` in front of the launcher the target's `property` would have:
# its own, else its directory's, else the project's, as CMake takes it.
# Once only: a second call finds it there.
function(_objstamp_launch target property ours out_var)
	get_target_property(existing "${target}" ${property})
	if(NOT existing)
		set(existing "")
	endif()
	string(FIND "${existing}" "${ours}" at)
	if(at EQUAL 0)
		set(${out_var} FALSE PARENT_SCOPE)
		return()
	endif()
	set_property(TARGET "${target}" PROPERTY ${property} "${ours} ${existing}")
	set(${out_var} TRUE PARENT_SCOPE)
endfunction()

# Run once, at the end of the top-level directory: every launcher, and every
# property that turns LTO on, is known by then.
function(_objstamp_apply_launchers)
	get_property(targets GLOBAL PROPERTY _objstamp_targets)
	foreach(target IN LISTS targets)
		set_property(TARGET "${target}" PROPERTY _objstamp_caller objstamp_stamp_objects)
	endforeach()
	get_property(directories GLOBAL PROPERTY _objstamp_directories)
	foreach(dir IN LISTS directories)
		_objstamp_directory_targets("${dir}" found)
		if(NOT found)
			message(WARNING "objstamp_stamp_all_objects() in ${dir}: no target that compiles "
				"objects is there or below it at the end of the configure, so nothing is "
				"stamped for it. Call it in the directory that holds (or adds) the targets, "
				"or name them with objstamp_stamp_objects().")
		endif()
		foreach(target IN LISTS found)
			get_target_property(caller "${target}" _objstamp_caller)
			if(NOT caller)
				set_property(TARGET "${target}" PROPERTY _objstamp_caller
					objstamp_stamp_all_objects)
			endif()
		endforeach()
		list(APPEND targets ${found})
	endforeach()
	# The objects of an OBJECT library go into the targets that take it
	# in: stamped there, they must be stamped where they are compiled.
	set(pending ${targets})
	while(pending)
		list(POP_FRONT pending target)
		_objstamp_absorbed("${target}" absorbed)
		foreach(library IN LISTS absorbed)
			if(NOT library IN_LIST targets)
				message(STATUS "objstamp: stamping the OBJECT library ${library} too: "
					"its objects go into ${target}")
				get_target_property(caller "${target}" _objstamp_caller)
				set_property(TARGET "${library}" PROPERTY _objstamp_caller "${caller}")
				list(APPEND targets "${library}")
				list(APPEND pending "${library}")
			endif()
		endforeach()
	endwhile()
	list(REMOVE_DUPLICATES targets)
	get_property(objstamp_cc GLOBAL PROPERTY _objstamp_cc_path)
	get_property(tools_target GLOBAL PROPERTY _objstamp_tools_target)
	set(ours "\"${objstamp_cc}\"")
	# The imported libraries the stamped targets link, that are visible
	# here: stamped copies too. (Others, declared in a subdirectory without
	# GLOBAL, were stamped as it was left; the link check names any that is
	# not.)
	_objstamp_linked_imports(imports ${targets})
	_objstamp_caller(caller)
	foreach(import IN LISTS imports)
		_objstamp_stamp_imported(${caller} "${import}")
	endforeach()
	_objstamp_check_imports()
	foreach(target IN LISTS targets)
		get_target_property(caller "${target}" _objstamp_caller)
		_objstamp_lto_reason("${target}" lto)
		if(lto)
			message(FATAL_ERROR "${caller}: ${target}: ${lto}, and LTO objects "
				"hold no machine code yet: the linker generates it, so they cannot be stamped. "
				"Turn LTO off for this target, or do not stamp it.")
		endif()
		_objstamp_launch("${target}" RULE_LAUNCH_COMPILE "${ours}" added)
		# A link of a stamped target, and the archive step of a stamped
		# static library, first checks that every ARM object it reads is at
		# version 4, unless the target says it knowingly takes version 5
		# inputs (OBJSTAMP_CHECK_LINK OFF).
		get_target_property(type "${target}" TYPE)
		get_target_property(check_link "${target}" OBJSTAMP_CHECK_LINK)
		if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY|STATIC_LIBRARY)$"
				AND (check_link OR check_link STREQUAL "check_link-NOTFOUND"))
			# --cmake: its refusals name this package's remedies.
			_objstamp_launch("${target}" RULE_LAUNCH_LINK "${ours} --cmake" added_link)
		endif()
		if(added AND tools_target)
			add_dependencies("${target}" "${tools_target}")
		endif()
	endforeach()
endfunction()

# What both calls need: objstamp-cc, a generator with compile launchers, and
# the launchers put in place once, when the whole project is known.
function(_objstamp_prepare caller)
	if(NOT TARGET objstamp::objstamp-cc)
		message(FATAL_ERROR "${caller}: there is no objstamp::objstamp-cc target")
	endif()
	# RULE_LAUNCH_COMPILE, the one property that wraps every compile rule
	# (assembler sources too), exists only in these generators.
	if(NOT CMAKE_GENERATOR MATCHES "Makefiles|^Ninja$|^Ninja Multi-Config$")
		message(FATAL_ERROR "${caller}: the ${CMAKE_GENERATOR} generator has no "
			"compile launchers; use Ninja, Ninja Multi-Config or a Makefile generator")
	endif()
	get_property(deferred GLOBAL PROPERTY _objstamp_deferred)
	if(NOT deferred)
		set_property(GLOBAL PROPERTY _objstamp_deferred TRUE)
		cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL _objstamp_apply_launchers)
		variable_watch(CMAKE_CURRENT_LIST_DIR _objstamp_left_list)
	endif()
endfunction()

# objstamp_stamp_all_objects(): every target that compiles objects in this
# directory and below, made before or after the call, SDK-internal ones
# included. Projects that a build runs apart (ExternalProject: an SDK's host
# tools) are not touched.
function(objstamp_stamp_all_objects)
	if(ARGN)
		message(FATAL_ERROR "objstamp_stamp_all_objects takes no arguments, but was given: "
			"${ARGN}; to stamp chosen targets only, call objstamp_stamp_objects(<target>...)")
	endif()
	_objstamp_prepare(objstamp_stamp_all_objects)
	set_property(GLOBAL APPEND PROPERTY _objstamp_directories "${CMAKE_CURRENT_SOURCE_DIR}")
endfunction()

function(objstamp_stamp_objects)
	if(NOT ARGN)
		message(FATAL_ERROR "objstamp_stamp_objects needs at least one target; to stamp "
			"every target of a directory, call objstamp_stamp_all_objects()")
	endif()
	_objstamp_prepare(objstamp_stamp_objects)

	foreach(target IN LISTS ARGN)
		if(NOT TARGET "${target}")
			message(FATAL_ERROR "objstamp_stamp_objects: no target named ${target}")
		endif()
		_objstamp_resolve("${target}" target type imported)
		if(imported AND type MATCHES "^(STATIC|UNKNOWN)_LIBRARY$")
			# At the end of this directory, where the target is visible
			# and its locations are final.
			set_property(DIRECTORY APPEND PROPERTY _objstamp_imports "${target}")
			get_property(deferred DIRECTORY PROPERTY _objstamp_imports_deferred)
			if(NOT deferred)
				set_property(DIRECTORY PROPERTY _objstamp_imports_deferred TRUE)
				cmake_language(DEFER CALL _objstamp_stamp_imports_of_directory)
			endif()
			continue()
		elseif(imported)
			message(FATAL_ERROR "objstamp_stamp_objects: ${target} is an imported ${type}: "
				"only imported static libraries can be stamped (as a copy)")
		endif()
		_objstamp_compiles("${target}" compiles)
		if(NOT compiles)
			message(FATAL_ERROR "objstamp_stamp_objects: ${target} compiles no objects (${type})")
		endif()
		set_property(GLOBAL APPEND PROPERTY _objstamp_targets "${target}")
	endforeach()
endfunction()

# -B to the stamped runtime on every target that links, in `dir` and below,
# once; run at the end of the top-level directory, when all are known.
function(_objstamp_apply_runtime dir runtime)
	_objstamp_directory_targets("${dir}" targets)
	foreach(target IN LISTS targets)
		get_target_property(type "${target}" TYPE)
		get_target_property(done "${target}" _objstamp_runtime)
		if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$" AND NOT done)
			set_property(TARGET "${target}" PROPERTY _objstamp_runtime "${runtime}")
			target_link_options("${target}" PRIVATE "-B${runtime}/")
		endif()
	endforeach()
endfunction()

function(objstamp_stamp_runtime)
	cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FLAGS")
	if(arg_UNPARSED_ARGUMENTS)
		message(FATAL_ERROR "objstamp_stamp_runtime takes FLAGS <flag>... only; given: "
			"${arg_UNPARSED_ARGUMENTS}")
	endif()
	# Before project() or enable_language(C) (and, in a Zephyr application,
	# before find_package(Zephyr), which sets the compiler up), there is no C
	# compiler to ask yet.
	if(NOT CMAKE_C_COMPILER OR NOT CMAKE_C_COMPILER_ID)
		message(FATAL_ERROR "objstamp_stamp_runtime: no C compiler is known yet: call it "
			"after project() or enable_language(C) has set one up (in a Zephyr application, "
			"after find_package(Zephyr))")
	endif()
	if(NOT CMAKE_C_COMPILER_ID STREQUAL "GNU")
		message(FATAL_ERROR "objstamp_stamp_runtime: CMAKE_C_COMPILER is ${CMAKE_C_COMPILER_ID}'s, "
			"and only the GCC driver takes its runtime from -B: clang's -B moves the "
			"programs it runs")
	endif()
	get_property(objstamp_cc GLOBAL PROPERTY _objstamp_cc_path)
	get_property(tools_target GLOBAL PROPERTY _objstamp_tools_target)
	if(tools_target OR NOT EXISTS "${objstamp_cc}")
		message(FATAL_ERROR "objstamp_stamp_runtime: it runs objstamp-cc while CMake "
			"configures, and this project builds objstamp-cc later (${objstamp_cc}); use the "
			"installed package, find_package(objstamp)")
	endif()
	if("FLAGS" IN_LIST ARGV)
		set(flags ${arg_FLAGS})
	else()
		separate_arguments(flags NATIVE_COMMAND "${CMAKE_C_FLAGS}")
		get_property(options DIRECTORY PROPERTY COMPILE_OPTIONS)
		foreach(option IN LISTS options)
			if(NOT option MATCHES "\\$<")
				list(APPEND flags "${option}")
			endif()
		endforeach()
	endif()
	set(runtime "${CMAKE_CURRENT_BINARY_DIR}/objstamp-runtime")
	# What the last run here copied from, and its marker, written whenever a
	# copy changed: with the same command and nothing newer than the marker
	# (a toolchain file or directory, a directory of the copies, objstamp-cc
	# itself), the copy stands as made, and the run is saved.
	string(MD5 id "${runtime}")
	set(key "${objstamp_cc};${CMAKE_C_COMPILER};${flags}")
	set(marker "${runtime}/.objstamp-runtime")
	set(fresh FALSE)
	if(EXISTS "${marker}" AND "${_objstamp_runtime_${id}_key}" STREQUAL "${key}")
		set(fresh TRUE)
		foreach(file IN LISTS _objstamp_runtime_${id}_watched)
			if("${file}" IS_NEWER_THAN "${marker}")
				set(fresh FALSE)
				break()
			endif()
		endforeach()
	endif()
	if(NOT fresh)
		execute_process(COMMAND "${objstamp_cc}" --runtime "${runtime}" "${CMAKE_C_COMPILER}"
			${flags} RESULT_VARIABLE status ERROR_VARIABLE why)
		if(NOT status EQUAL 0)
			string(STRIP "${why}" why)
			message(FATAL_ERROR "objstamp_stamp_runtime: ${why}")
		endif()
		set(files)
		set(watched "${objstamp_cc}")
		file(GLOB_RECURSE records "${runtime}/*.objstamp-sources")
		foreach(record IN LISTS records)
			get_filename_component(copies "${record}" DIRECTORY)
			file(STRINGS "${record}" source_dirs)
			list(APPEND watched "${copies}" ${source_dirs})
			foreach(source_dir IN LISTS source_dirs)
				file(GLOB found "${source_dir}*.a" "${source_dir}*.o")
				list(APPEND files ${found})
			endforeach()
		endforeach()
		list(APPEND watched ${files})
		# The multilib the flags chose: the copy whose .objstamp-flags
		# records this compiler and these flags.
		set(made_for "${CMAKE_C_COMPILER}")
		foreach(flag IN LISTS flags)
			string(APPEND made_for "\n${flag}")
		endforeach()
		set(multilib "")
		file(GLOB_RECURSE marks LIST_DIRECTORIES false "${runtime}/*.objstamp-flags")
		foreach(mark IN LISTS marks)
			file(READ "${mark}" recorded)
			string(STRIP "${recorded}" recorded)
			if(recorded STREQUAL made_for)
				get_filename_component(copies "${mark}" DIRECTORY)
				file(RELATIVE_PATH multilib "${runtime}" "${copies}")
			endif()
		endforeach()
		if(multilib STREQUAL "")
			set(multilib ".")
		endif()
		set(_objstamp_runtime_${id}_key "${key}" CACHE INTERNAL "")
		set(_objstamp_runtime_${id}_multilib "${multilib}" CACHE INTERNAL "")
		set(_objstamp_runtime_${id}_files "${files}" CACHE INTERNAL "")
		set(_objstamp_runtime_${id}_watched "${watched}" CACHE INTERNAL "")
	endif()
	string(REPLACE ";" " " shown "${flags}")
	if(shown STREQUAL "")
		set(shown "none")
	endif()
	set(multilib "${_objstamp_runtime_${id}_multilib}")
	if(multilib STREQUAL "." AND NOT "FLAGS" IN_LIST ARGV)
		message(STATUS "objstamp: the stamped runtime is the driver's default multilib, for "
			"flags: ${shown}; where the project keeps its CPU flags elsewhere, give them as "
			"FLAGS")
	elseif(multilib STREQUAL ".")
		message(STATUS "objstamp: the stamped runtime is the driver's default multilib, for "
			"flags: ${shown}")
	else()
		message(STATUS "objstamp: the stamped runtime is multilib ${multilib}, for flags: "
			"${shown}")
	endif()
	# The toolchain's files it copied: a change to one configures again.
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
		${_objstamp_runtime_${id}_files})
	# A deferred call's arguments are read when it runs: these are given now.
	cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [==[${CMAKE_SOURCE_DIR}]==] CALL
		_objstamp_apply_runtime [==[${CMAKE_CURRENT_SOURCE_DIR}]==] [==[${runtime}]==])")
endfunction()
