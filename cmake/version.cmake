# The version text that GetVersion reports, written at every build so that it
# follows the checkout's commit without a new configure step.
#   cmake -DSOURCE_DIR=... -DPROJECT_VERSION=x.y.z -DOUTPUT=.../version_text.h -P version.cmake
#
#   vx.y.z                        a clean checkout at the tag vx.y.z
#   vx.y.z-dev+g<commit>          any other commit
#   vx.y.z-dev+g<commit>-dirty    ... with changes to tracked files
#   vx.y.z-dev+unknown            no git, or not a git checkout
#
# x.y.z is project(VERSION) in CMakeLists.txt, the one place the version is
# kept; after a release it names the next one, so that a dev build reads as
# leading up to it.
foreach(var SOURCE_DIR PROJECT_VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "version.cmake needs -D${var}=...")
  endif()
endforeach()

# Reading the state must not write the index, which a git command run by
# hand at the same time would then find locked.
set(ENV{GIT_OPTIONAL_LOCKS} 0)
find_program(GIT_EXECUTABLE git)

function(git_output out)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" ${ARGN}
                  OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE status
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    set(text "")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(release "v${PROJECT_VERSION}")
set(commit "")
if(GIT_EXECUTABLE)
  git_output(commit rev-parse --short=7 HEAD)
endif()
if(commit STREQUAL "")
  set(version "${release}-dev+unknown")
else()
  git_output(changes status --porcelain --untracked-files=no)
  git_output(tag tag --points-at HEAD --list "${release}")
  if(tag STREQUAL release AND changes STREQUAL "")
    set(version "${release}")
  else()
    set(version "${release}-dev+g${commit}")
    if(NOT changes STREQUAL "")
      string(APPEND version "-dirty")
    endif()
  endif()
endif()

set(text "// Written by cmake/version.cmake at build time.\n#define GARM_PROVIDER_VERSION \"${version}\"\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
else()
  set(old "")
endif()
# Unchanged, the file keeps its time, and nothing is compiled again.
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
