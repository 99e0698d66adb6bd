# The benchmark driver (bench/driver.cpp): the measured pieces of the checker and their
# bare references as subcommands, natively only; bench/run.sh builds and times it. Not
# part of the default build: cmake --build <build folder> --target bench_driver
if(NOT WIN32)
  add_executable(bench_driver EXCLUDE_FROM_ALL bench/driver.cpp)
  target_link_libraries(bench_driver PRIVATE velmar_core)
endif()
