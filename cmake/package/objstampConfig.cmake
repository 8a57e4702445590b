# SPDX-License-Identifier: MIT
#
# find_package(objstamp CONFIG) gives the imported executables
# objstamp::objstamp, objstamp::objstamp-ar and objstamp::objstamp-cc, and
# the functions objstamp_stamp_objects(), objstamp_stamp_all_objects() and
# objstamp_stamp_runtime().
if(CMAKE_VERSION VERSION_LESS 3.25)
	set(${CMAKE_FIND_PACKAGE_NAME}_FOUND FALSE)
	set(${CMAKE_FIND_PACKAGE_NAME}_NOT_FOUND_MESSAGE
		"objstamp's CMake package needs CMake 3.25 or newer; this is CMake ${CMAKE_VERSION}")
	return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/objstampTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/objstamp-stamp.cmake")
get_target_property(_objstamp_cc objstamp::objstamp-cc LOCATION)
_objstamp_use_tools(CC_PATH "${_objstamp_cc}")
unset(_objstamp_cc)
