# The kit as a door sees it: its public headers, the one list of them, and
# the version header. A door includes <tessel/tessel.h> (or single headers
# of the list, by their paths in the tree) and links Tessel::kit, here and
# after find_package(Tessel) (cmake/TesselInstall.cmake installs them).

# The public headers, by their paths from the top of the tree. Each
# installs under <prefix>/include/tessel/ at that path, those of
# include/tessel/ at their path below it. A header of the list may include
# only headers of the list (checked at build time, below), and the door's
# folder only these and its own. A new public header is one line here.
set(TESSEL_PUBLIC_HEADERS
  include/tessel/tessel.h
  include/tessel/testing/caller.h
  kit/bridge/door_program.h
  kit/console/file_receiving.h
  kit/console/file_transfer.h
  kit/console/hot_keys.h
  kit/console/prompt.h
  kit/core/call_time.h
  kit/core/caller_io.h
  kit/core/carrier_check.h
  kit/core/colour_codes.h
  kit/core/display_file.h
  kit/core/door_state.h
  kit/core/host_records.h
  kit/core/key_wait.h
  kit/core/macros.h
  kit/core/output_room.h
  kit/core/startup.h
  kit/core/units.h
  kit/core/watchdogs.h
  kit/screen/cursor.h
  kit/shell/command_runner.h
  kit/shell/shell_results.h
  kit/text/shared_files.h
  kit/text/text_format.h
  pc/dos/dos_errors.h
  pc/host/program_end.h
  pc/runtime/runtime.h
  pc/runtime/text.h
  pc/runtime/textfile.h
  transfer/received_files.h
)

# The kit's version, the project's, for a door's #if: tessel/version.h in
# the build tree, installed beside the umbrella.
set(TESSEL_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.h.in ${TESSEL_GENERATED_INCLUDE_DIR}/tessel/version.h @ONLY)
target_include_directories(kit INTERFACE ${TESSEL_GENERATED_INCLUDE_DIR})
target_compile_features(kit INTERFACE cxx_std_20)

# A header put in include/tessel/ is meant for doors: it must be listed,
# or it would be missing from the installed kit.
file(GLOB_RECURSE tessel_umbrella_folder RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/include/tessel/*)
foreach(header ${tessel_umbrella_folder})
  if(NOT header IN_LIST TESSEL_PUBLIC_HEADERS)
    message(FATAL_ERROR "${header} is not in TESSEL_PUBLIC_HEADERS (${CMAKE_CURRENT_LIST_FILE}): "
                        "list it there to install it with the kit")
  endif()
endforeach()

# What links Tessel::kit in the tree (the door) may include these alone.
set_target_properties(kit PROPERTIES TESSEL_INCLUDABLE "${TESSEL_PUBLIC_HEADERS}")

# The public headers are closed: each includes only listed headers, so the
# umbrella's whole closure is listed and an installed header never names
# one that was not installed.
set(tessel_public_files "")
foreach(header ${TESSEL_PUBLIC_HEADERS})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
    message(FATAL_ERROR "TESSEL_PUBLIC_HEADERS (${CMAKE_CURRENT_LIST_FILE}) names ${header}, which is not in the tree")
  endif()
  list(APPEND tessel_public_files ${CMAKE_SOURCE_DIR}/${header})
endforeach()
tessel_check_includes(tessel_public_headers FILES ${tessel_public_files} INCLUDABLE ${TESSEL_PUBLIC_HEADERS}
  HEADING "A public header of the kit includes a header that is not public:"
  REFUSAL "not in TESSEL_PUBLIC_HEADERS (cmake/TesselPublic.cmake); list it there if doors may use it, or cut the include")
# Whatever links the kit waits for the check.
add_dependencies(kit tessel_public_headers)
