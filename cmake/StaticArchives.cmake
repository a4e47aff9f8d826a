# With CVX_STATIC, the programs link the static archives that Debian ships
# instead of the shared libraries: a process that loads fewer shared objects
# starts faster, and cvxctl runs one command per process.
#
# cvx_prefer_static_archives() points every shared library imported in the
# calling directory at its static archive, where one exists beside it.
# libarchive stays shared: its archive would drag in a dozen compression and
# XML libraries whose static archives are in other packages.
function(cvx_prefer_static_archives)
  get_directory_property(imported IMPORTED_TARGETS)
  foreach(target IN LISTS imported)
    if(target STREQUAL "LibArchive::LibArchive")
      continue()
    endif()
    get_target_property(type ${target} TYPE)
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
