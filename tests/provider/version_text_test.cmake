# cmake/version.cmake run on a scratch git repository: the text of the tagged
# release, of another commit, of changed files, and of a tree without git.
#   cmake -DVERSION_SCRIPT=.../cmake/version.cmake -DWORK=DIR -P version_text_test.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/repo" "${WORK}/plain")
# The scratch directories lie inside this project's checkout: git must not
# find the checkout above them.
set(ENV{GIT_CEILING_DIRECTORIES} "${WORK}")
find_program(GIT_EXECUTABLE git REQUIRED)

set(failures 0)

function(git)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${WORK}/repo" -c user.name=test
                          -c user.email=test@example.invalid -c commit.gpgsign=false
                          -c tag.gpgsign=false ${ARGN}
                  OUTPUT_VARIABLE out OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${ARGN} failed")
  endif()
  set(git_out "${out}" PARENT_SCOPE)
endfunction()

# The version text that version.cmake writes for dir.
function(expect what dir want)
  set(header "${WORK}/version_text.h")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${dir} -DPROJECT_VERSION=9.8.7
                          -DOUTPUT=${header} -P "${VERSION_SCRIPT}" RESULT_VARIABLE status)
  file(READ "${header}" text)
  set(want_line "#define GARM_PROVIDER_VERSION \"${want}\"\n")
  string(FIND "${text}" "${want_line}" at)
  if(NOT status EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "${what}: want ${want}, got:\n${text}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  else()
    message(STATUS "${what}: ${want}")
  endif()
endfunction()

git(init -q)
file(WRITE "${WORK}/repo/file" "one\n")
git(add file)
git(commit -q -m one)
git(rev-parse --short=7 HEAD)
set(first "${git_out}")

expect("a commit without a tag" "${WORK}/repo" "v9.8.7-dev+g${first}")
git(tag v9.8.6)
git(tag v9.8.7-rc1)
expect("a commit with other tags" "${WORK}/repo" "v9.8.7-dev+g${first}")
git(tag v9.8.7)
expect("the release's tag" "${WORK}/repo" "v9.8.7")
file(WRITE "${WORK}/repo/untracked" "not in git\n")
expect("the release's tag, a file git does not track" "${WORK}/repo" "v9.8.7")
file(WRITE "${WORK}/repo/file" "changed\n")
expect("the release's tag, a changed file" "${WORK}/repo" "v9.8.7-dev+g${first}-dirty")
git(add file)
expect("the release's tag, a staged change" "${WORK}/repo" "v9.8.7-dev+g${first}-dirty")
git(commit -q -m two)
git(rev-parse --short=7 HEAD)
expect("a commit after the release" "${WORK}/repo" "v9.8.7-dev+g${git_out}")
expect("no git checkout" "${WORK}/plain" "v9.8.7-dev+unknown")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} version texts were wrong")
endif()
