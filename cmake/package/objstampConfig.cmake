# SPDX-License-Identifier: MIT
#
# find_package(objstamp CONFIG) gives the imported executable
# objstamp::objstamp and the function objstamp_stamp_objects().
include("${CMAKE_CURRENT_LIST_DIR}/objstampTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/objstamp-stamp.cmake")
