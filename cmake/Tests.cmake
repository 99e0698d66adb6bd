# The unit and integration tests, natively and (for the Windows build) under Wine.
if(WIN32)
  # Debian ships GoogleTest as sources for cross builds.
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  set(GTEST_TARGETS GTest::gtest GTest::gmock)
  if(NOT TARGET GTest::gtest)
    set(GTEST_TARGETS gtest gmock)
  endif()
else()
  find_package(GTest REQUIRED)
  set(GTEST_TARGETS GTest::gtest GTest::gmock)
endif()

# A stand-in for powershell.exe that the runner tests put on the search path.
add_executable(powershell_standin tests/standin/powershell_standin.cpp tests/standin/decode_base64.cpp)
set_target_properties(powershell_standin PROPERTIES OUTPUT_NAME powershell RUNTIME_OUTPUT_DIRECTORY
                      ${CMAKE_BINARY_DIR}/standin)
if(WIN32)
  target_link_options(powershell_standin PRIVATE -municode -static)
else()
  set_target_properties(powershell_standin PROPERTIES SUFFIX ".exe")
endif()
target_link_libraries(powershell_standin PRIVATE velmar_core)

# Trusts the TLS tests' own authority in the Wine prefix for one run (tests/tls/run.sh).
if(WIN32)
  add_executable(trust_root tests/tls/trust_root.cpp)
  target_link_options(trust_root PRIVATE -municode -static)
  target_link_libraries(trust_root PRIVATE crypt32)
endif()

# Prints a probe script as the checker sends it, for the grammar tests of the page stage.
if(NOT WIN32)
  add_executable(ps_script_text tests/page/ps_script_text.cpp)
  target_link_libraries(ps_script_text PRIVATE velmar_core)
endif()

# The probe scripts run by PowerShell 7 on a stand-in Windows (tests/pwsh/run.sh), a
# stage of its own since it needs pwsh.
if(NOT WIN32)
  add_executable(pwsh_probe_tests tests/pwsh/probes_test.cpp tests/test_main.cpp tests/test_util.cpp)
  target_link_libraries(pwsh_probe_tests PRIVATE velmar_core ${GTEST_TARGETS})
  target_include_directories(pwsh_probe_tests PRIVATE tests)
  target_compile_definitions(pwsh_probe_tests PRIVATE VELMAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

if(WIN32)
  # A stand-in Chromium-family browser that the window tests copy to where the checker
  # looks for Edge, Chrome or the WebView2 Runtime; Wine runs no real one.
  add_executable(browser_standin tests/standin/browser_standin.cpp tests/standin/decode_base64.cpp)
  set_target_properties(browser_standin PROPERTIES OUTPUT_NAME browser RUNTIME_OUTPUT_DIRECTORY
                        ${CMAKE_BINARY_DIR}/standin)
  target_link_options(browser_standin PRIVATE -municode -static)
  target_link_libraries(browser_standin PRIVATE velmar_core)
  set(OS_TEST_SOURCES ${OS_TEST_SOURCES} tests/window_windows_test.cpp)
endif()

# The unit tests beside their units, and the tests of the whole program, of the saved
# fuzz inputs and their helpers, which live outside src/.
add_executable(velmar_tests ${TEST_SOURCES} ${OS_TEST_SOURCES} tests/test_main.cpp tests/test_util.cpp
                            tests/loopback_server.cpp tests/program_test.cpp tests/robustness_test.cpp
                            tests/hostile_archives.cpp tests/hostile_archives_test.cpp tests/hostile_files_test.cpp
                            tests/hostile_manifest_test.cpp tests/hostile_text_test.cpp
                            tests/parallel_identity_test.cpp
                            fuzz/fuzz_regressions_test.cpp)
target_link_libraries(velmar_tests PRIVATE velmar_core velmar_grf_writer ${GTEST_TARGETS})
if(WIN32)
  target_link_libraries(velmar_tests PRIVATE ws2_32)  # the loopback HTTP server of the download tests
endif()
target_include_directories(velmar_tests PRIVATE tests ${PROJECT_SOURCE_DIR})
cmake_path(ABSOLUTE_PATH CMAKE_BINARY_DIR NORMALIZE OUTPUT_VARIABLE build_dir)
cmake_path(SET fixtures_dir NORMALIZE "${PROJECT_SOURCE_DIR}/tests/fixtures")
cmake_path(SET fuzz_regressions_dir NORMALIZE "${PROJECT_SOURCE_DIR}/tests/fuzz-regressions")
cmake_path(SET recordings_dir NORMALIZE "${PROJECT_SOURCE_DIR}/tests/recordings")
set(standin_dir "${build_dir}/standin")
set(checker_exe "$<TARGET_FILE:velmar_checker>")
if(WIN32)
  # The tests run under Wine, which shows the Linux root as drive Z:. They get the
  # Windows form of each path, so that joining with "\\" and comparing paths works as
  # it does on a PC.
  foreach(var build_dir fixtures_dir fuzz_regressions_dir recordings_dir standin_dir)
    string(REPLACE "/" "\\\\" ${var} "Z:${${var}}")
  endforeach()
  set(checker_exe "${build_dir}\\\\Velmar-Checker.exe")
endif()
target_compile_definitions(velmar_tests PRIVATE
  VELMAR_STANDIN_DIR="${standin_dir}"
  VELMAR_FIXTURES_DIR="${fixtures_dir}"
  VELMAR_FUZZ_REGRESSIONS_DIR="${fuzz_regressions_dir}"
  VELMAR_RECORDINGS_DIR="${recordings_dir}"
  VELMAR_CHECKER_EXE="${checker_exe}")
add_dependencies(velmar_tests powershell_standin velmar_checker)

# Gives the label "threads" to the tests of the suites that their source files name in
# VELMAR_THREADED_SUITES(...) (tests/test_util.h); the ThreadSanitizer preset runs that label.
# The labels are set when CTest reads the discovered tests, after GoogleTest's own list.
function(velmar_label_threaded_tests target)
  get_target_property(sources ${target} SOURCES)
  set(suites "")
  foreach(src IN LISTS sources)
    file(STRINGS ${src} lines REGEX "^VELMAR_THREADED_SUITES\\(")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^VELMAR_THREADED_SUITES\\(([^)]*)\\).*" "\\1" names "${line}")
      string(REPLACE "," ";" names "${names}")
      foreach(name IN LISTS names)
        string(STRIP "${name}" name)
        list(APPEND suites ${name})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  list(JOIN suites "|" alternatives)
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_thread_labels.cmake)
  file(WRITE ${script} "foreach(t IN LISTS ${target}_TESTS)
  if(t MATCHES \"^([A-Za-z0-9_]+/)?(${alternatives})\\\\.\")
    set_tests_properties(\"\${t}\" PROPERTIES LABELS threads)
  endif()
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
if(WIN32)
  add_dependencies(velmar_tests browser_standin)
  target_link_options(velmar_tests PRIVATE -static)
  # One CTest entry for the whole binary: under Wine every process start costs time.
  # The build tree's own Wine prefix (made by scripts/test-windows.sh) keeps the tests
  # away from the user's ~/.wine.
  add_test(NAME velmar_tests COMMAND velmar_tests)
  set_tests_properties(velmar_tests PROPERTIES TIMEOUT 900
                       ENVIRONMENT "WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix;WINEDEBUG=-all")
else()
  include(GoogleTest)
  gtest_discover_tests(velmar_tests DISCOVERY_TIMEOUT 60)
  velmar_label_threaded_tests(velmar_tests)
  # The Windows build runs the same script from scripts/test-windows.sh.
  add_test(NAME tls_downloads COMMAND bash ${PROJECT_SOURCE_DIR}/tests/tls/run.sh linux $<TARGET_FILE:velmar_checker>)

  # The stages of the test command beyond the unit tests (scripts/stages.txt), one CTest
  # entry each with the labels "stage" and its own, so that `ctest --test-dir build/linux -L page`
  # runs one. The linux test preset leaves them out: each builds what it needs and takes minutes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/stages.txt)
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/stages.txt stage_lines REGEX "^[a-z]")
  foreach(line IN LISTS stage_lines)
    string(REGEX MATCH "^([a-z0-9_-]+) *\\|[^|]*\\| *(.*)$" matched "${line}")
    set(label ${CMAKE_MATCH_1})
    separate_arguments(command UNIX_COMMAND "${CMAKE_MATCH_2}")
    add_test(NAME stage_${label} COMMAND ${command} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(stage_${label} PROPERTIES LABELS "stage;${label}" TIMEOUT 3600 RUN_SERIAL ON)
  endforeach()
endif()
