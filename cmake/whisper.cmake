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

add_subdirectory("${ONDRELIS_WHISPER_DIR}" "${CMAKE_BINARY_DIR}/third_party/whisper.cpp" EXCLUDE_FROM_ALL SYSTEM)
