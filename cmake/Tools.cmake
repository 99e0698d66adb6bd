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

# diskmodel (tools/diskmodel): a FUSE mirror of a folder that serves reads at a modelled
# disk's pace, for the benchmarks and the tests of read errors; Linux only, when
# libfuse3 is there (scripts/setup.sh installs it).
if(NOT WIN32)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
  endif()
  if(FUSE3_FOUND)
    add_executable(diskmodel tools/diskmodel/diskmodel.cpp)
    target_link_libraries(diskmodel PRIVATE PkgConfig::FUSE3)
    if(VELMAR_TESTS)
      # It mounts, charges, fails and stalls reads, and unmounts; skipped (77) where FUSE
      # or root is missing.
      add_test(NAME DiskModel COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/diskmodel_test.py $<TARGET_FILE:diskmodel>)
      set_tests_properties(DiskModel PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS threads)
      # The checker on a client whose disk fails chosen byte ranges.
      add_test(NAME FailingDisk COMMAND python3 ${PROJECT_SOURCE_DIR}/tests/failing_disk_test.py
                                        $<TARGET_FILE:diskmodel> $<TARGET_FILE:velmar_checker>)
      set_tests_properties(FailingDisk PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120)
    endif()
    if(TARGET velmar_tests)
      # The tests of archives on a failing disk read them through the mirror.
      target_compile_definitions(velmar_tests PRIVATE VELMAR_DISKMODEL_EXE="$<TARGET_FILE:diskmodel>")
      add_dependencies(velmar_tests diskmodel)
    endif()
  else()
    message(STATUS "libfuse3 not found: no diskmodel (apt-get install libfuse3-dev fuse3)")
  endif()
endif()
