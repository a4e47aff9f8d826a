# With CVX_STATIC, the programs link the static archives that Debian ships
# instead of the shared libraries: a process that loads fewer shared objects
# starts faster, and cvxctl runs one command per process. Only the C library
# stays shared (scripts/check_static.sh checks that): its name resolution
# loads the machine's name-service modules, which need the C library they
# were built with.
#
# Three steps, because libraries reach the link line in three ways:
# - cvx_find_static_archives(), before the libraries are looked for: every
#   find_library() (FindOpenSSL, FindProtobuf, FindLibArchive, pkg-config's
#   imported targets, any folder's own) prefers lib*.a to lib*.so;
# - cvx_prefer_static_archives(), after the packages are found: the imported
#   targets of package configuration files (gRPC, Abseil, yaml-cpp), which
#   name the shared objects themselves, are pointed at the archives beside
#   them, and libarchive gets the archives of its dependencies;
# - at the end of the top folder, every library named on a target's link
#   line by a bare name ("nghttp2", "-lre2") or by the path of a shared
#   object becomes the path of its archive.

# Names the C library answers for (glibc keeps these in libc itself or as
# empty archives): never replaced.
set(CVX_C_LIBRARY_NAMES c m dl pthread rt util resolv anl)

macro(cvx_find_static_archives)
  list(PREPEND CMAKE_FIND_LIBRARY_SUFFIXES .a)
  list(REMOVE_DUPLICATES CMAKE_FIND_LIBRARY_SUFFIXES)
endmacro()

# The archive for one link item, in `out`; the item itself when there is
# none or it is not a library.
function(cvx_static_link_item item out)
  set(result "${item}")
  if(item MATCHES "^\\$<LINK_ONLY:([^<>]+)>$")
    cvx_static_link_item("${CMAKE_MATCH_1}" inner)
    set(result "$<LINK_ONLY:${inner}>")
  elseif(item MATCHES "^(/.*)\\.so(\\.[0-9.]+)?$")
    if(EXISTS "${CMAKE_MATCH_1}.a")
      set(result "${CMAKE_MATCH_1}.a")
    endif()
  elseif(item MATCHES "^(-l)?([A-Za-z0-9_.+][A-Za-z0-9_.+-]*)$")
    # A library by name, unless it is a target or the C library's.
    set(name "${CMAKE_MATCH_2}")
    if(NOT TARGET "${item}" AND NOT name IN_LIST CVX_C_LIBRARY_NAMES)
      unset(found)
      find_library(found NAMES "lib${name}.a" NO_CACHE)
      if(found)
        set(result "${found}")
      endif()
    endif()
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(cvx_static_link_items targets property)
  foreach(target IN LISTS targets)
    get_target_property(items ${target} ${property})
    if(NOT items)
      continue()
    endif()
    set(changed)
    foreach(item IN LISTS items)
      cvx_static_link_item("${item}" archive)
      list(APPEND changed "${archive}")
    endforeach()
    if(NOT changed STREQUAL items)
      set_property(TARGET ${target} PROPERTY ${property} "${changed}")
    endif()
  endforeach()
endfunction()

# Runs at the end of the top folder, when every target exists.
function(cvx_static_link_lines)
  set(dirs "${CMAKE_SOURCE_DIR}")
  while(dirs)
    list(POP_FRONT dirs dir)
    get_directory_property(subdirs DIRECTORY "${dir}" SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_directory_property(targets DIRECTORY "${dir}" BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        cvx_static_link_items(${target} LINK_LIBRARIES)
      endif()
      cvx_static_link_items(${target} INTERFACE_LINK_LIBRARIES)
    endforeach()
  endwhile()
endfunction()

# Points every shared library imported in the calling directory at its
# static archive, where one exists beside it, also where an interface target
# (pkg-config's) names the shared library or gives "-lNAME"; then schedules
# the pass over the link lines of all targets.
function(cvx_prefer_static_archives)
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    if(target STREQUAL "LibArchive::LibArchive")
      cvx_static_libarchive(${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      cvx_static_link_items(${target} INTERFACE_LINK_LIBRARIES)
      continue()
    endif()
    if(NOT type MATCHES "SHARED_LIBRARY|UNKNOWN_LIBRARY")
      continue()
    endif()
    get_target_property(configs ${target} IMPORTED_CONFIGURATIONS)
    set(props IMPORTED_LOCATION)
    if(configs)
      foreach(config IN LISTS configs)
        list(APPEND props IMPORTED_LOCATION_${config})
      endforeach()
    endif()
    foreach(prop IN LISTS props)
      get_target_property(location ${target} ${prop})
      if(location AND location MATCHES "^(.*)\\.so(\\.[0-9.]+)?$")
        set(archive "${CMAKE_MATCH_1}.a")
        if(EXISTS "${archive}")
          set_target_properties(${target} PROPERTIES ${prop} "${archive}")
        endif()
      endif()
    endforeach()
    cvx_static_link_items(${target} INTERFACE_LINK_LIBRARIES)
  endforeach()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CALL cvx_static_link_lines)
endfunction()

# libarchive's archive needs the archives of the libraries its code calls.
# The tool reads and writes tar and zip (deflate) and the sandbox writes
# gzip: of libarchive.a the linker takes those formats' members, which
# reach zlib (deflate, gzip), liblzma, libbz2 and libzstd (compression
# methods of zip entries) and nettle (zip encryption). The member that
# writers share also holds the table of every writer by format code, which
# would bring in xar's writer and with it libxml2 and ICU's 30 MB of data:
# libarchive.a is built with a section per function, so --gc-sections drops
# that unused table and xar's code, and libxml2, ICU, ACL and LZ4 are never
# linked or loaded.
function(cvx_static_libarchive target)
  get_target_property(location ${target} IMPORTED_LOCATION)
  if(NOT location MATCHES "^(.*)/libarchive\\.(so|a)")
    return()
  endif()
  set(dir "${CMAKE_MATCH_1}")
  set(archives)
  foreach(name archive nettle lzma zstd bz2 z)
    if(NOT EXISTS "${dir}/lib${name}.a")
      message(FATAL_ERROR "CVX_STATIC needs ${dir}/lib${name}.a (scripts/setup.sh installs it)")
    endif()
    list(APPEND archives "${dir}/lib${name}.a")
  endforeach()
  list(POP_FRONT archives archive)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_LINK_LIBRARIES "${archives};Threads::Threads;${CMAKE_DL_LIBS}"
    INTERFACE_LINK_OPTIONS "LINKER:--gc-sections")
endfunction()
