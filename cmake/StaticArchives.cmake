# With CVX_STATIC, the programs link the static archives that Debian ships
# instead of the shared libraries: a process that loads fewer shared objects
# starts faster, and cvxctl runs one command per process.
#
# cvx_prefer_static_archives() points every shared library imported in the
# calling directory at its static archive, where one exists beside it, also
# where an interface target (pkg-config's) names the shared library or gives
# "-lNAME".
# libarchive's archive needs those of the compression, crypto, XML and
# Unicode libraries it was built with: it is linked statically only when all
# of them are there, else it stays shared.
function(cvx_prefer_static_archives)
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    if(target STREQUAL "LibArchive::LibArchive")
      cvx_static_libarchive(${target})
      continue()
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
      if(libs)
        list(TRANSFORM libs REPLACE "^(.*)\\.so$" "\\1.a" OUTPUT_VARIABLE archives)
        set(static_libs)
        foreach(lib archive IN ZIP_LISTS libs archives)
          if(lib MATCHES "^-l(.+)$")
            # A linker flag, as pkg-config gives it (gRPC's re2::re2).
            unset(found)
            find_library(found NAMES "lib${CMAKE_MATCH_1}.a" NO_CACHE)
            set(archive "${found}")
          endif()
          if(NOT lib STREQUAL archive AND archive AND EXISTS "${archive}")
            list(APPEND static_libs "${archive}")
          else()
            list(APPEND static_libs "${lib}")
          endif()
        endforeach()
        set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${static_libs}")
      endif()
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
  endforeach()
endfunction()

function(cvx_static_libarchive target)
  get_target_property(location ${target} IMPORTED_LOCATION)
  if(NOT location MATCHES "^(.*)/libarchive\\.so")
    return()
  endif()
  set(dir "${CMAKE_MATCH_1}")
  # In link order: libxml2 needs ICU, ICU's data comes last.
  set(archives)
  foreach(name archive xml2 icuuc icudata nettle lzma zstd bz2 z)
    if(NOT EXISTS "${dir}/lib${name}.a")
      return()
    endif()
    list(APPEND archives "${dir}/lib${name}.a")
  endforeach()
  list(POP_FRONT archives archive)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION "${archive}"
    INTERFACE_LINK_LIBRARIES "${archives};Threads::Threads;${CMAKE_DL_LIBS}")
endfunction()
