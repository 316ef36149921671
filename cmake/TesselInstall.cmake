# The kit installed for door authors (the "dev" component): the public
# headers under <prefix>/include/tessel/, the kit's static libraries, a
# CMake package (find_package(Tessel) gives the one target Tessel::kit) and
# tessel.pc for pkg-config.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(header ${TESSEL_PUBLIC_HEADERS})
  string(REGEX REPLACE "^include/tessel/" "" installed ${header})
  get_filename_component(folder ${installed} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel/${folder} COMPONENT dev)
endforeach()
install(FILES ${TESSEL_GENERATED_INCLUDE_DIR}/tessel/version.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessel
        COMPONENT dev)

# The static libraries kit links, each before the libraries it links: the
# order in which a linker that reads each library once finds every symbol
# (a depth-first walk of the links, reversed). The imported targets met on
# the way are the packages the kit needs.
function(tessel_visit_links target)
  get_property(visited GLOBAL PROPERTY TESSEL_LINKS_VISITED)
  if(target IN_LIST visited)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TESSEL_LINKS_VISITED ${target})
  get_target_property(imported ${target} IMPORTED)
  if(imported)
    set_property(GLOBAL APPEND PROPERTY TESSEL_LINKS_PACKAGES ${target})
    return()
  endif()
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  foreach(link ${links})
    if(TARGET ${link})
      tessel_visit_links(${link})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    set_property(GLOBAL APPEND PROPERTY TESSEL_LINKS_AFTER_DEPENDENCIES ${target})
  endif()
endfunction()
tessel_visit_links(kit)
get_property(tessel_libraries GLOBAL PROPERTY TESSEL_LINKS_AFTER_DEPENDENCIES)
list(REVERSE tessel_libraries)

# The installed package finds the kit's packages through pkg-config by
# their module names; a new one must be added there.
get_property(tessel_packages GLOBAL PROPERTY TESSEL_LINKS_PACKAGES)
list(SORT tessel_packages)
if(NOT tessel_packages STREQUAL "PkgConfig::TELNET;PkgConfig::TERMKEY")
  message(FATAL_ERROR "The kit links ${tessel_packages}; TesselConfig.cmake.in and tessel.pc.in find "
                      "PkgConfig::TELNET and PkgConfig::TERMKEY alone: add the new package to them")
endif()

# Installed under the kit's name, so that "comm" or "transfer" never meets
# another library's in the system's folder.
set(tessel_archives "")
set(tessel_library_flags "")
foreach(library ${tessel_libraries})
  set_target_properties(${library} PROPERTIES OUTPUT_NAME tessel_${library})
  list(APPEND tessel_archives
       "\${PACKAGE_PREFIX_DIR}/${CMAKE_INSTALL_LIBDIR}/${CMAKE_STATIC_LIBRARY_PREFIX}tessel_${library}${CMAKE_STATIC_LIBRARY_SUFFIX}")
  string(APPEND tessel_library_flags " -ltessel_${library}")
endforeach()
install(TARGETS ${tessel_libraries} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)

# A sanitized kit needs its sanitizers' run time in the door it links into.
string(REPLACE ";" " " tessel_link_flags "${TESSEL_SANITIZER_LINK_OPTIONS}")

set(tessel_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Tessel)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TesselConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/TesselConfig.cmake INSTALL_DESTINATION ${tessel_cmake_dir}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/TesselConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/TesselConfig.cmake ${CMAKE_BINARY_DIR}/package/TesselConfigVersion.cmake
        DESTINATION ${tessel_cmake_dir} COMPONENT dev)

# tessel.pc names its prefix from its own folder, so that the kit may be
# installed (or unpacked) anywhere.
set(tessel_pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH tessel_pc_to_prefix /prefix/${tessel_pc_dir} /prefix)
string(REGEX REPLACE "/$" "" tessel_pc_to_prefix ${tessel_pc_to_prefix})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tessel.pc.in ${CMAKE_BINARY_DIR}/package/tessel.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/tessel.pc DESTINATION ${tessel_pc_dir} COMPONENT dev)
