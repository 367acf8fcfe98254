# What a release holds: the owners' archive playlimit-VERSION.zip (target
# release_archive, made by scripts/package), and what `cmake --install`
# puts under a prefix, a whole that needs nothing of the build tree: the host
# tools in bin/ under names that say whose they are, and in share/playlimit/
# the module image (which the installed simulator runs when no image is
# named), the scenarios, the owner's guide and the licence.
include(GNUInstallDirs)

set(PLAYLIMIT_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/playlimit)
foreach(tool playlimit-sim:playlimit-sim imagebuilder:playlimit-imagebuilder fontsheet:playlimit-fontsheet)
  string(REPLACE ":" ";" names ${tool})
  list(GET names 0 target)
  list(GET names 1 installed)
  if(TARGET ${target})
    install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed})
  endif()
endforeach()
# The installed simulator finds the installed image from where it is itself,
# so that the prefix can move.
file(RELATIVE_PATH PLAYLIMIT_IMAGE_FROM_BINDIR /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${PLAYLIMIT_INSTALL_DATADIR}/playlimit.prx)
if(TARGET playlimit-sim)
  target_compile_definitions(playlimit-sim PRIVATE PLAYLIMIT_INSTALLED_IMAGE="${PLAYLIMIT_IMAGE_FROM_BINDIR}")
  # Run from where it is built, it runs the image built beside it.
  target_compile_definitions(playlimit-sim PRIVATE PLAYLIMIT_BUILT_PROGRAM="$<TARGET_FILE:playlimit-sim>"
                                                   PLAYLIMIT_BUILT_IMAGE="${PLAYLIMIT_IMAGE}")
endif()
install(FILES ${PLAYLIMIT_IMAGE} docs/OWNER.txt LICENSE DESTINATION ${PLAYLIMIT_INSTALL_DATADIR})
install(DIRECTORY scenarios DESTINATION ${PLAYLIMIT_INSTALL_DATADIR} FILES_MATCHING PATTERN "*.txt")

set(PLAYLIMIT_ARCHIVE_MAKER ${CMAKE_SOURCE_DIR}/tools/release/make_archive.sh)
add_custom_target(release_archive
  COMMAND sh ${PLAYLIMIT_ARCHIVE_MAKER} ${PLAYLIMIT_IMAGE} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}
  DEPENDS module_image
  COMMENT "Making playlimit-${PROJECT_VERSION}.zip"
  VERBATIM)
