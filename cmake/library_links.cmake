# Writes the link lists of the project's libraries and executables as CMake
# has read them from the CMakeLists.txt files, for the include check of
# ./run lint (tools/check_includes.py): ${CMAKE_BINARY_DIR}/library_links.tsv,
# one line per target: its name, its directory, its sources, every target it
# links (PUBLIC and PRIVATE) and those it passes on to its users (PUBLIC),
# each list separated by ';'. Included once every directory of src/ and
# tools/ has been added.
function(garm_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    garm_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(garm_write_library_links)
  garm_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    file(RELATIVE_PATH dir ${PROJECT_SOURCE_DIR} ${dir})
    set(sources "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${t} SOURCES)
    endif()
    get_target_property(links ${t} LINK_LIBRARIES)
    get_target_property(public ${t} INTERFACE_LINK_LIBRARIES)
    foreach(list sources links public)
      if(NOT ${list})
        set(${list} "")
      endif()
    endforeach()
    # A static library's PRIVATE links reach its users as $<LINK_ONLY:...>,
    # which passes on no headers.
    list(FILTER public EXCLUDE REGEX "^\\$<LINK_ONLY:")
    string(APPEND lines "${t}\t${dir}\t${sources}\t${links}\t${public}\n")
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/library_links.tsv "${lines}")
endfunction()

garm_write_library_links()
