# The version, codename and build date cmake/BuildInfo.cmake gives, for
# source trees made here: git work trees with and without release tags, a
# changed work tree, a tree outside git, SOURCE_DATE_EPOCH, and values given
# on the command line. Each case configures a small project that includes
# the file and writes what it found.
#
#   cmake -DSOURCE=REPO -DWORK=DIR -P cmake/BuildInfoTest.cmake
#
# Exits with status 77 (skipped) when git is missing.
find_program(GIT git)
if(NOT GIT)
  message("git is not installed: skipped")
  cmake_language(EXIT 77)
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures 0)

# Runs git in `dir`; the output in `out` when given.
function(git dir)
  cmake_parse_arguments(G "" "OUT" "" ${ARGN})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env GIT_COMMITTER_DATE=2021-03-04T05:06:07Z
            GIT_AUTHOR_DATE=2021-03-04T05:06:07Z
            ${GIT} -c user.name=test -c user.email=test@example.invalid -c init.defaultBranch=main
            -c commit.gpgsign=false -c tag.gpgsign=false ${G_UNPARSED_ARGUMENTS}
    WORKING_DIRECTORY ${dir} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "git ${G_UNPARSED_ARGUMENTS} in ${dir}: ${err}")
  endif()
  if(G_OUT)
    set(${G_OUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

# A project folder `name` that writes the three values to found.txt.
function(make_project name)
  set(dir ${WORK}/${name})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(t NONE)
include(${SOURCE}/cmake/BuildInfo.cmake)
file(WRITE \${CMAKE_BINARY_DIR}/found.txt
  \"\${CVX_BUILD_VERSION}|\${CVX_BUILD_CODENAME}|\${CVX_BUILD_TIME}|\${CVX_BUILD_EPOCH}\")
")
endfunction()

# Configures the project `name` with `args` (and the environment entries
# after ENV) and compares what it found with `want`.
function(expect name want)
  cmake_parse_arguments(E "" "" "ARGS;ENV" ${ARGN})
  set(build ${WORK}/${name}-build)
  file(REMOVE_RECURSE ${build})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH ${E_ENV}
            ${CMAKE_COMMAND} -S ${WORK}/${name} -B ${build} ${E_ARGS}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(SEND_ERROR "${name}: the configure step failed: ${err}")
    return()
  endif()
  file(READ ${build}/found.txt got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "${name} ${E_ARGS} ${E_ENV}:\n  got  ${got}\n  want ${want}")
  endif()
endfunction()

# 2021-03-04T05:06:07Z
set(epoch 1614834367)

make_project(tagged)
git(${WORK}/tagged init -q)
git(${WORK}/tagged add CMakeLists.txt)
git(${WORK}/tagged commit -q -m one)
git(${WORK}/tagged tag v1.4.0)
expect(tagged "1.4.0|cheddar|2021-03-04T05:06:07Z|${epoch}")
file(APPEND ${WORK}/tagged/CMakeLists.txt "# two\n")
git(${WORK}/tagged commit -q -a -m two)
git(${WORK}/tagged rev-parse --short HEAD OUT hash)
expect(tagged "1.4.0-1-g${hash}|cheddar|2021-03-04T05:06:07Z|${epoch}")
# Only release tags name versions.
git(${WORK}/tagged tag nightly)
expect(tagged "1.4.0-1-g${hash}|cheddar|2021-03-04T05:06:07Z|${epoch}")
file(APPEND ${WORK}/tagged/CMakeLists.txt "# changed\n")
expect(tagged "1.4.0-1-g${hash}-dirty|cheddar|2021-03-04T05:06:07Z|${epoch}")
git(${WORK}/tagged checkout -q CMakeLists.txt)
git(${WORK}/tagged tag 2.0.0)
expect(tagged "2.0.0|cheddar|2021-03-04T05:06:07Z|${epoch}")

make_project(untagged)
git(${WORK}/untagged init -q)
git(${WORK}/untagged add CMakeLists.txt)
git(${WORK}/untagged commit -q -m one)
git(${WORK}/untagged commit -q --allow-empty -m two)
git(${WORK}/untagged rev-parse --short HEAD OUT hash)
expect(untagged "dev-2-g${hash}|cheddar|2021-03-04T05:06:07Z|${epoch}")
expect(untagged "dev-2-g${hash}|cheddar|2023-11-14T22:13:20Z|1700000000"
  ENV SOURCE_DATE_EPOCH=1700000000)
# Given values are kept as they are.
expect(untagged "v9.9|brie|yesterday|${epoch}"
  ARGS -DCVX_VERSION=v9.9 -DCVX_CODENAME=brie -DCVX_BUILD_DATE=yesterday)

make_project(plain)
expect(plain "dev|cheddar|I don't remember exactly|" ENV GIT_CEILING_DIRECTORIES=${WORK})
expect(plain "dev|cheddar|2023-11-14T22:13:20Z|1700000000"
  ENV GIT_CEILING_DIRECTORIES=${WORK} SOURCE_DATE_EPOCH=1700000000)
