# SPDX-License-Identifier: MIT
#
# cmake -DVENDOR=<the vendor's archive> -DCOPY=<its stamped copy>
#       -DCHECKED=<the file that says it was checked> -DCHOSEN=<the copy this
#       build's configuration links, or nothing> -DOBJSTAMP_AR=<objstamp-ar>
#       -P objstamp-copy.cmake
#
# Keeps a stamped copy of an imported library's archive for the build to
# link. Beside the copy lies the vendor's file as it was last stamped
# (COPY.source). The vendor's file is read once, into COPY.taken, and only
# that is compared and stamped, so that a drop that changes meanwhile cannot
# leave a copy of one file marked as stamped from another. While it has the
# same bytes as COPY.source, nothing else is done. Otherwise the copy is
# made again under a temporary name and put in place only once stamped: a
# refused archive leaves neither it nor an older copy behind, and the
# message names the vendor's own file. A copy that the configuration being
# built does not link (CHOSEN names another) is left as it is. CHECKED is written last, only where
# the copy is right, so that a failed check runs again.
cmake_minimum_required(VERSION 3.25)
get_filename_component(dir "${COPY}" DIRECTORY)
set(source "${COPY}.source")
set(taken "${COPY}.taken")
set(tmp "${COPY}.tmp")
file(MAKE_DIRECTORY "${dir}")
if(NOT CHOSEN STREQUAL "" AND NOT CHOSEN STREQUAL COPY)
	file(TOUCH "${CHECKED}")
	return()
endif()
file(COPY_FILE "${VENDOR}" "${taken}")
if(EXISTS "${COPY}" AND EXISTS "${source}")
	execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${taken}" "${source}"
		RESULT_VARIABLE different OUTPUT_QUIET ERROR_QUIET)
	if(different EQUAL 0)
		file(REMOVE "${taken}")
		file(TOUCH "${CHECKED}")
		return()
	endif()
endif()
message(NOTICE "objstamp-ar: stamping a copy of ${VENDOR}")
file(REMOVE "${COPY}" "${tmp}" "${source}")
file(COPY_FILE "${taken}" "${tmp}")
execute_process(COMMAND "${OBJSTAMP_AR}" "${tmp}" RESULT_VARIABLE status ERROR_VARIABLE why)
if(NOT status EQUAL 0)
	file(REMOVE "${tmp}" "${taken}")
	string(REPLACE "${tmp}" "${VENDOR}" why "${why}")
	string(STRIP "${why}" why)
	message(NOTICE "${why}")
	message(FATAL_ERROR "objstamp: ${VENDOR} was refused, so it has no stamped copy")
endif()
file(RENAME "${taken}" "${source}")
file(RENAME "${tmp}" "${COPY}")
file(TOUCH "${CHECKED}")
