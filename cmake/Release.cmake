# What a release holds: the host tools, which `cmake --install` puts in bin/,
# and the owners' archive playlimit-VERSION.zip (target release_archive, made
# by scripts/package).
include(GNUInstallDirs)

foreach(tool playlimit-sim imagebuilder fontsheet)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

set(PLAYLIMIT_ARCHIVE_MAKER ${CMAKE_SOURCE_DIR}/tools/release/make_archive.sh)
add_custom_target(release_archive
  COMMAND sh ${PLAYLIMIT_ARCHIVE_MAKER} ${PLAYLIMIT_IMAGE} ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}
  DEPENDS module_image
  COMMENT "Making playlimit-${PROJECT_VERSION}.zip"
  VERBATIM)
