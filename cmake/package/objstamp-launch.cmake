# SPDX-License-Identifier: MIT
#
# The compile launcher behind objstamp_stamp_objects(): runs one compile
# command, then stamps the object it wrote, inside the same build step, so
# that the build tool never sees the object change after it was made.
#
#   cmake -DOBJSTAMP_PATH_FILE=<file> -P objstamp-launch.cmake -- <compiler> <arg>...
#
# OBJSTAMP_PATH_FILE holds the path of the objstamp executable. A failed
# compile fails the step as it is; a refused stamp deletes the object (so the
# next build compiles it again instead of archiving it unstamped) and fails
# the step with the object's path and objstamp's message.

set(command)
set(object)
set(in_command FALSE)
set(next_is_object FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 1 ${last})
	set(arg "${CMAKE_ARGV${i}}")
	if(NOT in_command)
		if(arg STREQUAL "--")
			set(in_command TRUE)
		endif()
		continue()
	endif()
	if(next_is_object)
		set(object "${arg}")
		set(next_is_object FALSE)
	elseif(arg STREQUAL "-o")
		set(next_is_object TRUE)
	endif()
	# Keep an argument that holds a semicolon in one piece.
	string(REPLACE ";" "\\;" arg "${arg}")
	list(APPEND command "${arg}")
endforeach()

execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "compile failed (${status})")
endif()

# Only relocatable objects are stamped; anything else a compile rule may
# write (a precompiled header) is left as it is.
if(NOT object MATCHES "\\.(o|obj)$")
	return()
endif()
file(READ "${OBJSTAMP_PATH_FILE}" objstamp)
execute_process(COMMAND "${objstamp}" "${object}"
	OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE status)
if(status EQUAL 0 OR out STREQUAL "Already EABI 4!\n")
	return()
endif()
file(REMOVE "${object}")
string(STRIP "${out}" out)
message(FATAL_ERROR "objstamp: ${object}: ${out}")
