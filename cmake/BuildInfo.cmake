# The version, codename and build date written into the programs
# (src/cmd/cvxctl/build_info.h.in) and into the Debian package. A value set
# with -DCVX_VERSION=..., -DCVX_CODENAME=... or -DCVX_BUILD_DATE=... is kept
# as given (a reproducible build names its own); an empty one is taken from
# the build, when the configure step runs:
#
# - CVX_VERSION: `git describe` over the release tags ("v1.2.0" or
#   "1.2.0"), without the "v": "1.2.0" on a tag, "1.2.0-3-gabc1234" three
#   commits later, "-dirty" after it for a changed work tree; before the
#   first tag "dev-N-gHASH" (N commits). "dev" outside a git work tree.
# - CVX_BUILD_DATE: the time $SOURCE_DATE_EPOCH names when it is set, else
#   the date of the commit built, in UTC ("2026-12-16T01:51:17Z"); "I don't
#   remember exactly" when neither is known.
# - CVX_CODENAME: "cheddar"; a release names its own.
#
# The configure step is what reads git: a package build configures afresh
# (scripts/package.sh), a development build keeps what it found first until
# it is configured again.
set(CVX_VERSION "" CACHE STRING
  "Version printed by 'cvxctl version' (empty: from git describe, else \"dev\")")
set(CVX_CODENAME "" CACHE STRING "Codename printed by 'cvxctl version' (empty: \"cheddar\")")
set(CVX_BUILD_DATE "" CACHE STRING
  "Build time printed by 'cvxctl version' (empty: SOURCE_DATE_EPOCH or the commit's date)")

find_package(Git QUIET)

# Runs git with `args` in the source tree; `out` is its output without the
# line feed, or empty when git is missing or fails.
function(cvx_git out)
  set(result "")
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} ${ARGN}
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(status EQUAL 0)
      set(result "${text}")
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(cvx_version "${CVX_VERSION}")
if(cvx_version STREQUAL "")
  cvx_git(cvx_version describe --tags --match "v[0-9]*" --match "[0-9]*" --dirty)
  string(REGEX REPLACE "^v([0-9])" "\\1" cvx_version "${cvx_version}")
endif()
if(cvx_version STREQUAL "")
  cvx_git(cvx_commits rev-list --count HEAD)
  cvx_git(cvx_hash rev-parse --short HEAD)
  if(cvx_commits AND cvx_hash)
    cvx_git(cvx_dirty status --porcelain --untracked-files=no)
    set(cvx_version "dev-${cvx_commits}-g${cvx_hash}")
    if(NOT cvx_dirty STREQUAL "")
      string(APPEND cvx_version "-dirty")
    endif()
  else()
    set(cvx_version "dev")
  endif()
endif()

set(cvx_build_date "${CVX_BUILD_DATE}")
# The time of the build in seconds since 1970, where it is known: the
# package's changelog is dated with it too.
set(CVX_BUILD_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(NOT CVX_BUILD_EPOCH MATCHES "^[0-9]+$")
  cvx_git(CVX_BUILD_EPOCH log -1 --format=%ct HEAD)
endif()
if(NOT CVX_BUILD_EPOCH MATCHES "^[0-9]+$")
  set(CVX_BUILD_EPOCH "")
endif()
if(cvx_build_date STREQUAL "" AND CVX_BUILD_EPOCH)
  # string(TIMESTAMP) formats the time SOURCE_DATE_EPOCH names.
  set(saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${CVX_BUILD_EPOCH}")
  string(TIMESTAMP cvx_build_date "%Y-%m-%dT%H:%M:%SZ" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved_epoch}")
endif()
if(cvx_build_date STREQUAL "")
  set(cvx_build_date "I don't remember exactly")
endif()

set(cvx_codename "${CVX_CODENAME}")
if(cvx_codename STREQUAL "")
  set(cvx_codename "cheddar")
endif()

# What the build writes: build_info.h.in and cmake/Packaging.cmake read these.
set(CVX_BUILD_VERSION "${cvx_version}")
set(CVX_BUILD_CODENAME "${cvx_codename}")
set(CVX_BUILD_TIME "${cvx_build_date}")
message(STATUS "cvxctl ${CVX_BUILD_VERSION} (${CVX_BUILD_CODENAME}), built ${CVX_BUILD_TIME}")
