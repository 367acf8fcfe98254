# Cross-build the module ELF, then turn it into the module image.
include(ExternalProject)

set(PLAYLIMIT_ELF ${CMAKE_BINARY_DIR}/module/playlimit.elf)
set(PLAYLIMIT_IMAGE ${CMAKE_BINARY_DIR}/playlimit.prx)

ExternalProject_Add(module_elf
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/module
  BINARY_DIR ${CMAKE_BINARY_DIR}/module
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mipsel-module.cmake
             -DPROJECT_ROOT=${CMAKE_SOURCE_DIR}
             -DCMAKE_BUILD_TYPE=Release
  CMAKE_GENERATOR ${CMAKE_GENERATOR}
  BUILD_ALWAYS ON
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${PLAYLIMIT_ELF})

add_custom_command(
  OUTPUT ${PLAYLIMIT_IMAGE}
  COMMAND imagebuilder ${PLAYLIMIT_ELF} -o ${PLAYLIMIT_IMAGE}
  DEPENDS module_elf imagebuilder ${PLAYLIMIT_ELF}
  COMMENT "Building the module image playlimit.prx")
add_custom_target(module_image ALL DEPENDS ${PLAYLIMIT_IMAGE})
