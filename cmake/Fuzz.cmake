# The fuzz targets (fuzz/), built with clang and libFuzzer beside the test
# build when clang is there, and each run for a few seconds as a test.
find_program(CLANG_C_COMPILER clang)
find_program(CLANG_CXX_COMPILER clang++)
if(NOT CLANG_C_COMPILER OR NOT CLANG_CXX_COMPILER)
  message(STATUS "clang not found: the fuzz targets are not built")
  return()
endif()

include(ExternalProject)
# Beside the main build's own jobs: kept small.
set(PLAYLIMIT_FUZZ_JOBS 2 CACHE STRING "Parallel jobs for building the fuzz targets")
set(PLAYLIMIT_FUZZ_SECONDS 3 CACHE STRING "How long the test suite runs each fuzz target")
set(FUZZ_BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz)
ExternalProject_Add(fuzz_targets
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/fuzz
  BINARY_DIR ${FUZZ_BINARY_DIR}
  CMAKE_ARGS -DCMAKE_C_COMPILER=${CLANG_C_COMPILER} -DCMAKE_CXX_COMPILER=${CLANG_CXX_COMPILER}
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${FUZZ_BINARY_DIR} -j ${PLAYLIMIT_FUZZ_JOBS}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

foreach(target imagebuilder simulator_image scenario symbols format textscreen)
  add_test(NAME fuzz.${target} COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz ${target} ${PLAYLIMIT_FUZZ_SECONDS})
  set_tests_properties(fuzz.${target} PROPERTIES
    ENVIRONMENT "FUZZ_BUILD_DIR=${FUZZ_BINARY_DIR};FUZZ_NO_BUILD=1"
    TIMEOUT 120)
endforeach()
