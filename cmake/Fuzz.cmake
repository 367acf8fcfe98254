# The fuzz targets (fuzz/), built with clang and libFuzzer beside the test
# build when clang is there. Each runs as a test for a fixed number of inputs
# from a fixed seed on its checked-in seeds alone, about two seconds' worth:
# the suite's work does not depend on the machine's speed or on what an
# earlier run found.
find_program(CLANG_C_COMPILER clang)
find_program(CLANG_CXX_COMPILER clang++)
if(NOT CLANG_C_COMPILER OR NOT CLANG_CXX_COMPILER)
  message(STATUS "clang not found: the fuzz targets are not built")
  return()
endif()

include(ExternalProject)
# Beside the main build's own jobs: kept small.
set(PLAYLIMIT_FUZZ_JOBS 2 CACHE STRING "Parallel jobs for building the fuzz targets")
set(FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${FUZZ_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_C_COMPILER=${CLANG_C_COMPILER} -DCMAKE_CXX_COMPILER=${CLANG_CXX_COMPILER}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BINARY_DIR} -j ${PLAYLIMIT_FUZZ_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# Target and inputs a test runs; the targets differ a hundredfold in speed.
foreach(target_runs imagebuilder:4000 simulator_image:1000 scenario:20000 symbols:20000 format:15000 textscreen:3000)
  string(REPLACE ":" ";" target_runs ${target_runs})
  list(GET target_runs 0 target)
  list(GET target_runs 1 runs)
  add_test(NAME fuzz.${target} COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz ${target})
  set_tests_properties(fuzz.${target} PROPERTIES
    ENVIRONMENT "FUZZ_BUILD_DIR=${FUZZ_BINARY_DIR};FUZZ_NO_BUILD=1;FUZZ_RUNS=${runs}"
    TIMEOUT 120)
endforeach()
