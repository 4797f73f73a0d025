# Compiles go through ccache when it is installed: a later build of the same sources (another
# clone on this machine, or the engine's sources in a second preset with the same flags) takes
# its objects from the cache.
option(ONDRELIS_CCACHE "Use ccache when it is installed" ON)
if(ONDRELIS_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ONDRELIS_CCACHE_PROGRAM ccache)
  if(ONDRELIS_CCACHE_PROGRAM)
    # Precompiled headers: the cache may take a header's .gch instead of its text, and ignores
    # the time macros and file times that a fresh clone or build tree changes.
    set(_ondrelis_ccache env "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime"
        "${ONDRELIS_CCACHE_PROGRAM}")
    set(CMAKE_C_COMPILER_LAUNCHER ${_ondrelis_ccache})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_ondrelis_ccache})
  endif()
endif()
