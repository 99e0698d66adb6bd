# Tools of the repository that are no part of the checker: make_sample writes sample
# client folders (and damaged copies) for the README's demonstration, the robustness
# tests and benchmarks.
add_executable(make_sample
  tools/make_sample.cpp
  tools/sample_archive.cpp
  tools/sample_client.cpp
  tools/sample_content.cpp
  tools/sample_damage.cpp
  tools/sample_files.cpp
  tools/sample_plan.cpp)
target_include_directories(make_sample PRIVATE tools)
target_link_libraries(make_sample PRIVATE velmar_core velmar_grf_writer)
if(WIN32)
  target_link_options(make_sample PRIVATE -static)
endif()

if(TARGET velmar_tests)
  set(make_sample_exe "$<TARGET_FILE:make_sample>")
  if(WIN32)
    # The tests run under Wine, which shows the Linux root as drive Z:.
    cmake_path(ABSOLUTE_PATH CMAKE_BINARY_DIR NORMALIZE OUTPUT_VARIABLE make_sample_exe)
    string(REPLACE "/" "\\\\" make_sample_exe "Z:${make_sample_exe}/make_sample.exe")
  endif()
  target_compile_definitions(velmar_tests PRIVATE VELMAR_MAKE_SAMPLE_EXE="${make_sample_exe}")
  add_dependencies(velmar_tests make_sample)
endif()
