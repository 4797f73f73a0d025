# Which of whisper.cpp's x86 CPU kernel modules to build. Each module is compiled for one CPU
# generation; at run time the engine loads the best one the CPU runs, scored as ggml scores
# them (a feature's weight below; a module needing a missing feature does not run). A build
# for this machine needs two: the best one for this CPU, and the plain x86-64 one, which runs
# anywhere and keeps the portable path built and tested.

# "tag:FEATURE,FEATURE…" (ggml's names), as ggml's own list of variants has them.
set(_ondrelis_x86_variants
    "x64"
    "sse42:SSE42"
    "sandybridge:SSE42,AVX"
    "ivybridge:SSE42,AVX,F16C"
    "piledriver:SSE42,AVX,F16C,FMA"
    "haswell:SSE42,AVX,F16C,FMA,AVX2,BMI2"
    "skylakex:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512"
    "cannonlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI"
    "cascadelake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VNNI"
    "icelake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI"
    "cooperlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VNNI,AVX512_BF16"
    "zen4:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI,AVX512_BF16"
    "alderlake:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX_VNNI"
    "sapphirerapids:SSE42,AVX,F16C,FMA,AVX2,BMI2,AVX512,AVX512_VBMI,AVX512_VNNI,AVX512_BF16,AMX_TILE,AMX_INT8")

# A feature's flags in /proc/cpuinfo (all of them needed) and its weight in ggml's score.
set(_ondrelis_feature_FMA "fma" 1)
set(_ondrelis_feature_F16C "f16c" 2)
set(_ondrelis_feature_SSE42 "sse4_2" 4)
set(_ondrelis_feature_BMI2 "bmi2" 8)
set(_ondrelis_feature_AVX "avx" 16)
set(_ondrelis_feature_AVX2 "avx2" 32)
set(_ondrelis_feature_AVX_VNNI "avx_vnni" 64)
set(_ondrelis_feature_AVX512 "avx512f|avx512cd|avx512vl|avx512dq|avx512bw" 128)
set(_ondrelis_feature_AVX512_VBMI "avx512vbmi" 256)
set(_ondrelis_feature_AVX512_BF16 "avx512_bf16" 512)
set(_ondrelis_feature_AVX512_VNNI "avx512_vnni" 1024)
set(_ondrelis_feature_AMX_TILE "amx_tile" 0)
set(_ondrelis_feature_AMX_INT8 "amx_int8" 2048)

# ondrelis_host_cpu_variants(OUT): "x64;<best>" for the CPU this configure runs on, or empty
# when it cannot tell (no /proc/cpuinfo, not x86-64, cross-compiling): then build every module.
function(ondrelis_host_cpu_variants out)
  set(${out} "" PARENT_SCOPE)
  if(CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|amd64"
     OR NOT EXISTS "/proc/cpuinfo")
    return()
  endif()
  file(STRINGS "/proc/cpuinfo" flag_lines REGEX "^flags[ \t]*:" LIMIT_COUNT 1)
  if(NOT flag_lines)
    return()
  endif()
  string(REGEX REPLACE "^flags[ \t]*:[ \t]*" "" flags "${flag_lines}")
  string(REPLACE " " ";" flags "${flags}")

  set(best "x64")
  set(best_score 1)
  foreach(entry IN LISTS _ondrelis_x86_variants)
    string(FIND "${entry}" ":" colon)
    if(colon EQUAL -1)
      continue()
    endif()
    string(SUBSTRING "${entry}" 0 ${colon} tag)
    math(EXPR rest "${colon} + 1")
    string(SUBSTRING "${entry}" ${rest} -1 features)
    string(REPLACE "," ";" features "${features}")
    set(score 1)
    set(runs TRUE)
    foreach(feature IN LISTS features)
      list(GET _ondrelis_feature_${feature} 0 needed)
      list(GET _ondrelis_feature_${feature} 1 weight)
      string(REPLACE "|" ";" needed "${needed}")
      foreach(flag IN LISTS needed)
        if(NOT flag IN_LIST flags)
          set(runs FALSE)
        endif()
      endforeach()
      math(EXPR score "${score} + ${weight}")
    endforeach()
    if(runs AND score GREATER best_score)
      set(best "${tag}")
      set(best_score ${score})
    endif()
  endforeach()
  set(variants x64 ${best})
  list(REMOVE_DUPLICATES variants)
  set(${out} "${variants}" PARENT_SCOPE)
endfunction()
