# The module's sources, shared by the cross build (cmake/module) and the
# host build, which compiles the portable ones natively for unit tests.
set(_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

# Portable: plain C++ over the system operations; also built on the host.
set(MODULE_SOURCES
  ${_ROOT}/shell/start.cpp
  ${_ROOT}/shell/arguments.cpp
  ${_ROOT}/limiter/limiter.cpp
  ${_ROOT}/limiter/announce.cpp
  ${_ROOT}/textscreen/surface.cpp
  ${_ROOT}/textscreen/glyph.cpp
  ${_ROOT}/textscreen/console.cpp
  ${_ROOT}/runtime/startup.cpp
  ${_ROOT}/runtime/heap.cpp
  ${_ROOT}/runtime/format.cpp
  ${_ROOT}/runtime/divide64.cpp
  ${_ROOT}/runtime/shift64.cpp
)

# Only for the handheld: the loader's tables and what a C++ run-time
# library would otherwise supply.
set(MODULE_TARGET_SOURCES
  ${_ROOT}/shell/module_info.cpp
  ${_ROOT}/runtime/crt.cpp
  ${_ROOT}/runtime/libc.cpp
)

function(playlimit_generate_imports out)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/system_imports.h ${out}/module_tables.S ${out}/import_table.inc
    COMMAND ${Python3_EXECUTABLE} ${_ROOT}/tools/genimports.py ${_ROOT}/shell/imports.table
            --header ${out}/system_imports.h --assembly ${out}/module_tables.S --table ${out}/import_table.inc
    DEPENDS ${_ROOT}/tools/genimports.py ${_ROOT}/tools/generator_files.py ${_ROOT}/shell/imports.table
    COMMENT "Generating the system import tables")
  add_custom_target(generated_imports DEPENDS ${out}/system_imports.h ${out}/import_table.inc)
endfunction()

function(playlimit_generate_font out)
  file(MAKE_DIRECTORY ${out})
  add_custom_command(
    OUTPUT ${out}/font_table.cpp
    COMMAND ${Python3_EXECUTABLE} ${_ROOT}/tools/genfont.py ${_ROOT}/textscreen/font.txt -o ${out}/font_table.cpp
    DEPENDS ${_ROOT}/tools/genfont.py ${_ROOT}/tools/generator_files.py ${_ROOT}/textscreen/font.txt
    COMMENT "Generating the font table")
  add_custom_target(generated_font DEPENDS ${out}/font_table.cpp)
endfunction()
