# whisper.cpp, pinned and fetched by scripts/fetch-whisper.sh into third_party/ (not tracked).
set(ONDRELIS_WHISPER_DIR "${PROJECT_SOURCE_DIR}/third_party/whisper.cpp" CACHE PATH
    "whisper.cpp 1.9.1 source folder")
# The engine's CPU kernels come as one module per x86 CPU generation, and the app loads the best
# one the machine runs (an AVX-512 machine decodes about a third faster than with the portable
# AVX2 kernels). Off: one portable CPU backend, linked in statically (the thread-sanitizer build,
# which would otherwise instrument every variant).
if(ONDRELIS_TSAN OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64")
  set(_ondrelis_cpu_variants_default OFF)
else()
  set(_ondrelis_cpu_variants_default ON)
endif()
option(ONDRELIS_CPU_VARIANTS "Build the engine's CPU kernels as modules per x86 CPU generation, chosen at run time"
       ${_ondrelis_cpu_variants_default})
# A build for this machine compiles two modules: the best one this CPU runs and the portable
# one. A build for other machines (a package) compiles every generation, from plain x86-64 to
# AVX-512 with AMX.
option(ONDRELIS_CPU_ALL_VARIANTS "Build the CPU kernel module of every x86 CPU generation, not only this machine's"
       OFF)

if(NOT EXISTS "${ONDRELIS_WHISPER_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source missing in ${ONDRELIS_WHISPER_DIR}: run scripts/fetch-whisper.sh")
endif()

# The library, nothing else: no examples, tests or server.
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
if(ONDRELIS_CPU_VARIANTS)
  # ggml loads CPU variants only as modules, which needs its libraries shared. whisper.cpp writes
  # its libraries and the modules into one folder (bin/ of the build), where the engine looks for
  # the modules: beside ggml's own library.
  set(BUILD_SHARED_LIBS ON CACHE BOOL "" FORCE)
  set(GGML_BACKEND_DL ON CACHE BOOL "" FORCE)
  set(GGML_CPU_ALL_VARIANTS ON CACHE BOOL "" FORCE)
  set(_ondrelis_cpu_modules "")
  if(NOT ONDRELIS_CPU_ALL_VARIANTS)
    include("${CMAKE_CURRENT_LIST_DIR}/cpu_variants.cmake")
    ondrelis_host_cpu_variants(_ondrelis_cpu_modules)
  endif()
  set(GGML_CPU_VARIANTS_ONLY "${_ondrelis_cpu_modules}" CACHE STRING "" FORCE)
  if(_ondrelis_cpu_modules)
    message(STATUS "Engine CPU kernel modules: ${_ondrelis_cpu_modules} (this machine's; -DONDRELIS_CPU_ALL_VARIANTS=ON builds all)")
  else()
    message(STATUS "Engine CPU kernel modules: every x86 CPU generation")
  endif()
else()
  set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
  set(GGML_BACKEND_DL OFF CACHE BOOL "" FORCE)
  set(GGML_CPU_ALL_VARIANTS OFF CACHE BOOL "" FORCE)
endif()
# The thread-sanitizer build instruments the engine too, with ggml's own thread pool instead of
# OpenMP: OpenMP's barriers live in an uninstrumented runtime that ThreadSanitizer cannot see.
if(ONDRELIS_TSAN)
  set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
  set(GGML_SANITIZE_THREAD ON CACHE BOOL "" FORCE)
  set(WHISPER_SANITIZE_THREAD ON CACHE BOOL "" FORCE)
else()
  set(GGML_OPENMP ON CACHE BOOL "" FORCE)
  set(GGML_SANITIZE_THREAD OFF CACHE BOOL "" FORCE)
  set(WHISPER_SANITIZE_THREAD OFF CACHE BOOL "" FORCE)
endif()

# The engine is always optimised: a debug or sanitizer build of the app still needs recognition
# at full speed to be usable and testable. It gets the release flags, so that a second preset
# compiles the same engine objects and a compiler cache hands them over.
foreach(lang C CXX)
  set(_saved_${lang}_debug_flags "${CMAKE_${lang}_FLAGS_DEBUG}")
  set(CMAKE_${lang}_FLAGS_DEBUG "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()
add_subdirectory("${ONDRELIS_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/third_party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_DEBUG "${_saved_${lang}_debug_flags}")
endforeach()
