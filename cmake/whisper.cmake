# whisper.cpp, pinned and fetched by scripts/fetch-whisper.sh into third_party/ (not tracked).
set(ONDRELIS_WHISPER_DIR "${PROJECT_SOURCE_DIR}/third_party/whisper.cpp" CACHE PATH
    "whisper.cpp 1.9.1 source folder")
option(ONDRELIS_NATIVE_CPU "Optimise whisper.cpp for this machine's CPU (not portable)" OFF)

if(NOT EXISTS "${ONDRELIS_WHISPER_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "whisper.cpp source missing in ${ONDRELIS_WHISPER_DIR}: run scripts/fetch-whisper.sh")
endif()

# Static library, nothing else: no examples, tests or server. Portable CPU flags unless asked.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_NATIVE ${ONDRELIS_NATIVE_CPU} CACHE BOOL "" FORCE)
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
