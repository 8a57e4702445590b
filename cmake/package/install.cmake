# SPDX-License-Identifier: MIT
#
# What `cmake --install` puts where, and the packages cpack makes of it: a
# Debian package on Linux, a zip archive on Windows.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(OBJSTAMP_DEB_MAINTAINER "The objstamp developers <objstamp@example.invalid>" CACHE STRING
	"Maintainer field of the Debian package")

if(WIN32)
	# A zip unpacked anywhere: everything side by side, the manual as HTML.
	set(bin_dir .)
	set(doc_dir .)
	set(package_dir cmake)
else()
	set(bin_dir ${CMAKE_INSTALL_BINDIR})
	set(doc_dir ${CMAKE_INSTALL_DOCDIR})
	# Not under the multiarch library directory: a project that cross-
	# compiles for ARM looks for this host tool with its own architecture.
	set(package_dir ${CMAKE_INSTALL_DATADIR}/cmake/objstamp)
endif()

install(TARGETS ${objstamp_commands} EXPORT objstampTargets RUNTIME DESTINATION ${bin_dir})

# objstamp-cc's key for ccache, where it looks: share/objstamp/ beside bin/,
# or beside the program where everything lies side by side.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/ccache-key "${objstamp_ccache_key}")
if(WIN32)
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ccache-key DESTINATION ${bin_dir}
		RENAME objstamp-ccache-key)
else()
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ccache-key
		DESTINATION ${CMAKE_INSTALL_DATADIR}/objstamp)
endif()

# The CMake package: objstamp::objstamp, objstamp::objstamp-ar,
# objstamp::objstamp-cc, objstamp_stamp_objects() and
# objstamp_stamp_all_objects(). The version check ignores pointer size, since
# the consumer builds for ARM.
install(EXPORT objstampTargets NAMESPACE objstamp:: DESTINATION ${package_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/objstampConfigVersion.cmake
	COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
	cmake/package/objstampConfig.cmake
	cmake/package/objstamp-stamp.cmake
	${CMAKE_CURRENT_BINARY_DIR}/objstampConfigVersion.cmake
	DESTINATION ${package_dir})

find_program(OBJSTAMP_GZIP gzip)
find_program(OBJSTAMP_MANDOC mandoc)
set(doc_outputs)
# The README of a release: what a user of the installed files needs, with
# nothing that wants a source checkout.
configure_file(packaging/README.md.in ${CMAKE_CURRENT_BINARY_DIR}/README.md @ONLY)
if(WIN32)
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.md LICENSE DESTINATION ${doc_dir})
	if(OBJSTAMP_MANDOC)
		foreach(page IN LISTS objstamp_man_pages)
			get_filename_component(name ${page} NAME_WE)
			set(html ${CMAKE_CURRENT_BINARY_DIR}/${name}.html)
			add_custom_command(OUTPUT ${html}
				COMMAND ${OBJSTAMP_MANDOC} -Thtml ${CMAKE_CURRENT_SOURCE_DIR}/${page} > ${html}
				DEPENDS ${page}
				COMMENT "mandoc: ${name}.html")
			list(APPEND doc_outputs ${html})
			install(FILES ${html} DESTINATION ${doc_dir})
		endforeach()
	else()
		message(STATUS "mandoc not found: the manual is not rendered to HTML")
	endif()
else()
	# Debian wants the manual and the changelog compressed, reproducibly
	# (gzip -n: no name or time stamp inside).
	set(man)
	foreach(page IN LISTS objstamp_man_pages)
		list(APPEND man ${CMAKE_CURRENT_SOURCE_DIR}/${page})
	endforeach()
	set(changelog ${CMAKE_CURRENT_SOURCE_DIR}/packaging/debian/changelog)
	if(OBJSTAMP_GZIP)
		set(gz_dir ${CMAKE_CURRENT_BINARY_DIR}/gz)
		set(compressed)
		foreach(in ${man} ${changelog})
			get_filename_component(name ${in} NAME)
			add_custom_command(OUTPUT ${gz_dir}/${name}.gz
				COMMAND ${CMAKE_COMMAND} -E make_directory ${gz_dir}
				COMMAND ${OBJSTAMP_GZIP} -9n -c ${in} > ${gz_dir}/${name}.gz
				DEPENDS ${in}
				COMMENT "gzip: ${name}.gz")
			list(APPEND compressed ${gz_dir}/${name}.gz)
		endforeach()
		list(APPEND doc_outputs ${compressed})
		list(POP_BACK compressed changelog)
		set(man ${compressed})
	endif()
	# Each page in the section its name ends with.
	foreach(page IN LISTS man)
		string(REGEX MATCH "\\.([0-9])(\\.gz)?$" section "${page}")
		install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${CMAKE_MATCH_1})
	endforeach()
	install(FILES ${changelog} DESTINATION ${doc_dir})

	# The license as a machine-readable Debian copyright file: the body of
	# LICENSE, each line indented, blank lines as " .".
	file(STRINGS LICENSE license_lines)
	set(body_lines)
	set(in_body FALSE)
	foreach(line IN LISTS license_lines)
		if(line MATCHES "^Permission is hereby granted")
			set(in_body TRUE)
		endif()
		if(in_body)
			if(line STREQUAL "")
				set(line ".")
			endif()
			list(APPEND body_lines " ${line}")
		endif()
	endforeach()
	list(JOIN body_lines "\n" OBJSTAMP_LICENSE_BODY)
	configure_file(packaging/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY)
	install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${doc_dir})
endif()
add_custom_target(objstamp_docs ALL DEPENDS ${doc_outputs})

set(CPACK_PACKAGE_NAME objstamp)
set(CPACK_PACKAGE_VENDOR "The objstamp developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "mark ARM ELF object files as EABI version 4")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
	set(CPACK_GENERATOR ZIP)
	set(CPACK_SYSTEM_NAME win64)
else()
	set(CPACK_GENERATOR DEB)
	# CPack puts the summary in front. Lines within 80 columns.
	set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "objstamp rewrites, in place, the flags word of the ELF header of an ARM
ELF relocatable object so that the object declares ARM EABI version 4,
for linkers and firmware tool chains that accept nothing else. It checks
the identification, type and machine first and changes nothing else in
the file. objstamp-ar does the same for every member of a static library,
in place, and objstamp-cc runs a compile and stamps the object it wrote,
for make, Meson and the CMake package, which stamps every object of a
project or of chosen targets as it is compiled.")
	set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OBJSTAMP_DEB_MAINTAINER}")
	set(CPACK_DEBIAN_PACKAGE_SECTION devel)
	set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
	set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
	# A cross build is packaged for the architecture it runs on, not the
	# build machine's (dpkg-shlibdeps then wants DEB_HOST_ARCH set to it).
	if(CMAKE_CROSSCOMPILING)
		set(deb_architectures x86_64 amd64 aarch64 arm64 arm armhf i686 i386 s390x s390x)
		list(FIND deb_architectures "${CMAKE_SYSTEM_PROCESSOR}" at)
		if(at GREATER_EQUAL 0)
			math(EXPR at "${at} + 1")
			list(GET deb_architectures ${at} CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
		endif()
	endif()
endif()
# Debian policy links against the shared C library, so that its security
# updates reach every program; cpack refuses a static build for it.
set(cpack_options "")
if(OBJSTAMP_STATIC)
	set(cpack_options "if(CPACK_GENERATOR MATCHES \"^DEB$\")
	message(FATAL_ERROR \"a Debian package needs a dynamically linked objstamp: configure with -DOBJSTAMP_STATIC=OFF\")
endif()
")
endif()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake "${cpack_options}")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-options.cmake)
include(CPack)
