# libFuzzer targets (fuzz/*_fuzz.cpp), built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; scripts/fuzz.sh runs them.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "The fuzz targets need clang: configure with the preset \"fuzz\".")
endif()

# -O1 on top of the preset's Debug flags (which keep -g): unoptimised code under the
# sanitizers runs several times fewer inputs a second.
set(VELMAR_SANITIZERS -O1 -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
    -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/cmake/fuzz-ignorelist.txt)
# The checker's code is instrumented for coverage too, so the fuzzer sees its branches;
# whatever links it needs the sanitizer runtimes.
target_compile_options(velmar_core PRIVATE -fsanitize=fuzzer-no-link ${VELMAR_SANITIZERS})
target_link_options(velmar_core INTERFACE -fsanitize=address,undefined)

set(FUZZ_SOURCES
  fuzz/crashlog_fuzz.cpp
  fuzz/dataini_fuzz.cpp
  fuzz/grf_fuzz.cpp
  fuzz/manifest_fuzz.cpp
  fuzz/options_fuzz.cpp
  fuzz/patterns_fuzz.cpp)
foreach(source IN LISTS FUZZ_SOURCES)
  get_filename_component(target ${source} NAME_WE)
  add_executable(${target} ${source})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer ${VELMAR_SANITIZERS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE velmar_core)
endforeach()
