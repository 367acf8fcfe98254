# The interpreter core and the decoder, a library of their own until the CPU
# library takes them in. memory_map.h, for the address map, includes
# unicorn's header.
add_library(simulator_interpreter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interpreter.cpp)
target_include_directories(simulator_interpreter PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(simulator_interpreter PUBLIC PkgConfig::UNICORN)
