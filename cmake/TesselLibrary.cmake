# The tree's libraries and programs, each with a build step that checks its
# files' includes against what its link dependencies allow.
set(TESSEL_CHECK_INCLUDES ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

# What the files of a target linking the dependencies may include, added
# to the list in out.
function(tessel_includable_of out)
  set(includable ${${out}})
  foreach(dependency ${ARGN})
    if(TARGET ${dependency})
      get_target_property(dependency_includable ${dependency} TESSEL_INCLUDABLE)
      if(dependency_includable)
        list(APPEND includable ${dependency_includable})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES includable)
  set(${out} ${includable} PARENT_SCOPE)
endfunction()

# tessel_check_includes(<target> FILES <file>... INCLUDABLE <entry>...
#                       [HEADING <text>] [REFUSAL <text>])
#
# The build step that checks every #include of the files (absolute paths)
# before the target builds (a target of its own if there is none by that
# name): entries are "a/b/**", "a/b" or one header "a/b/c.h", from the top
# of the tree. HEADING and REFUSAL word the report.
function(tessel_check_includes name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "HEADING;REFUSAL" "FILES;INCLUDABLE")
  # The check's inputs go to a file, so that lists reach the script intact.
  set(rules ${CMAKE_CURRENT_BINARY_DIR}/include_check/${name}.cmake)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/include_check/${name}.checked)
  set(wording "")
  if(DEFINED arg_HEADING)
    string(APPEND wording "set(heading [==[${arg_HEADING}]==])\n")
  endif()
  if(DEFINED arg_REFUSAL)
    string(APPEND wording "set(refusal [==[${arg_REFUSAL}]==])\n")
  endif()
  file(CONFIGURE OUTPUT ${rules} CONTENT [[
set(library "@name@")
set(includable "@arg_INCLUDABLE@")
set(files "@arg_FILES@")
@wording@]] @ONLY)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DRULES=${rules} -DSTAMP=${stamp}
            -P ${TESSEL_CHECK_INCLUDES}
    DEPENDS ${arg_FILES} ${rules} ${TESSEL_CHECK_INCLUDES}
    COMMENT "Checking what ${name} includes"
    VERBATIM)
  if(TARGET ${name})
    target_sources(${name} PRIVATE ${stamp})
  else()
    add_custom_target(${name} ALL DEPENDS ${stamp})
  endif()
endfunction()

# tessel_library(<name> FOLDERS <folder>... [TREE] [DEPENDS <target>...])
#
# One static library from the .cpp files of its folders (paths from the
# top of the tree; TREE: with all their subfolders), linked PUBLIC with
# DEPENDS. Its files may include headers of its own folders and of the
# folders its dependencies may include, and nothing else: a build step
# checks every #include before the library compiles and fails the build on
# one that points elsewhere (up the layers, or sideways). Dependencies that
# are not tessel libraries (imported packages) add no folders.
function(tessel_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TREE" "" "FOLDERS;DEPENDS")
  set(sources "")
  set(checked "")
  set(includable "")
  foreach(folder ${arg_FOLDERS})
    set(root ${CMAKE_SOURCE_DIR}/${folder})
    if(arg_TREE)
      file(GLOB_RECURSE folder_sources CONFIGURE_DEPENDS ${root}/*.cpp)
      file(GLOB_RECURSE folder_files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
      list(APPEND includable "${folder}/**")
    else()
      file(GLOB folder_sources CONFIGURE_DEPENDS ${root}/*.cpp)
      file(GLOB folder_files CONFIGURE_DEPENDS ${root}/*.cpp ${root}/*.h)
      list(APPEND includable "${folder}")
    endif()
    list(APPEND sources ${folder_sources})
    list(APPEND checked ${folder_files})
  endforeach()
  tessel_includable_of(includable ${arg_DEPENDS})

  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${arg_DEPENDS})
  set_target_properties(${name} PROPERTIES TESSEL_INCLUDABLE "${includable}")

  tessel_check_includes(${name} FILES ${checked} INCLUDABLE ${includable})
endfunction()

# tessel_program(<name> SOURCES <file>... DEPENDS <target>...)
#
# An executable from the sources (paths from the top of the tree), linked
# with DEPENDS; its files may include what its dependencies' files may.
function(tessel_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;DEPENDS")
  set(sources "")
  foreach(source ${arg_SOURCES})
    list(APPEND sources ${CMAKE_SOURCE_DIR}/${source})
  endforeach()
  set(includable "")
  tessel_includable_of(includable ${arg_DEPENDS})
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${arg_DEPENDS})
  tessel_check_includes(${name} FILES ${sources} INCLUDABLE ${includable})
endfunction()

# tessel_face(<name> FACE <target>... BEHIND <target>...)
#
# An interface library for the layers above a part: its dependents may
# include what the FACE libraries may, and link the BEHIND libraries as
# well, which implement what the faces declare; their folders stay theirs.
function(tessel_face name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "FACE;BEHIND")
  set(includable "")
  foreach(face ${arg_FACE})
    get_target_property(face_includable ${face} TESSEL_INCLUDABLE)
    list(APPEND includable ${face_includable})
  endforeach()
  list(REMOVE_DUPLICATES includable)
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${arg_FACE} ${arg_BEHIND})
  set_target_properties(${name} PROPERTIES TESSEL_INCLUDABLE "${includable}")
endfunction()
