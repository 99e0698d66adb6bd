# Benchmarks (bench/*_bench.cpp) on Google Benchmark, natively only. They are not part
# of the default build: cmake --build <build folder> --target grf_bench
find_package(benchmark QUIET)
if(benchmark_FOUND AND NOT WIN32)
  add_executable(grf_bench EXCLUDE_FROM_ALL bench/grf_bench.cpp tests/grf_writer.cpp)
  target_include_directories(grf_bench PRIVATE tests)
  target_link_libraries(grf_bench PRIVATE velmar_core benchmark::benchmark)
endif()
