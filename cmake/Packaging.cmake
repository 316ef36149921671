# Installing and packaging: the door, the host-file tool and the monitor,
# their manual pages, and the demo host directory ready to run (its host files
# made from their text descriptions by the host-file tool at build time),
# in the "door" component; the kit for door authors in the "dev" component
# (cmake/TesselInstall.cmake). `cpack` in the build directory makes a
# Debian package of each.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME door)
include(${CMAKE_CURRENT_LIST_DIR}/TesselInstall.cmake)

install(TARGETS keldmor hostfile tessel-monitor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/man/keldmor.1 ${CMAKE_SOURCE_DIR}/man/tessel-monitor.1
              ${CMAKE_SOURCE_DIR}/man/hostfile.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/man/tessel.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)

set(demo_examples ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME}/examples)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/host/ DESTINATION ${demo_examples} PATTERN .gitattributes EXCLUDE)

# Each description names its kind on a "kind = ..." line; the record goes
# beside it, under the description's name without ".txt".
file(GLOB demo_descriptions CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/host/bbs/*.txt)
set(demo_records "")
foreach(description ${demo_descriptions})
  file(STRINGS ${description} kind_line REGEX "^kind *=" LIMIT_COUNT 1)
  string(REGEX REPLACE "^kind *= *" "" kind "${kind_line}")
  get_filename_component(record_name ${description} NAME_WLE)
  set(record ${CMAKE_BINARY_DIR}/examples/host/bbs/${record_name})
  add_custom_command(
    OUTPUT ${record}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/examples/host/bbs
    COMMAND hostfile write ${kind} ${description} ${record}
    DEPENDS hostfile ${description}
    COMMENT "Making the demo host's ${record_name}"
    VERBATIM)
  list(APPEND demo_records ${record})
endforeach()
add_custom_target(demo_host_files ALL DEPENDS ${demo_records})
install(FILES ${demo_records} DESTINATION ${demo_examples}/bbs)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "keldmor maintainers <maintainers@keldmor.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the programs link (termkey, libtelnet, the C++ run time,
# and the sanitizers' in a sanitized build), as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_DOOR_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_DEBIAN_DOOR_DESCRIPTION "Logon-mode door for a BBS, on a door kit with its own PC machine for Linux")
# The kit for door authors, named as Debian names a library's development
# files: headers, static libraries, the CMake package and tessel.pc. It
# needs what a door's build uses to link the kit.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtessel-dev)
set(CPACK_DEBIAN_DEV_DESCRIPTION "Door kit for BBS doors, on its own PC machine for Linux: development files
The headers, static libraries, CMake package (find_package(Tessel), target
Tessel::kit) and pkg-config file (tessel) to build a door on the kit.")
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libtermkey-dev, libtelnet-dev, pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
include(CPack)
