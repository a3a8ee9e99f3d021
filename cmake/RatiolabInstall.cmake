include(CMakePackageConfigHelpers)

set(RATIOLAB_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ratiolab)

install(TARGETS ratiolab_core
  EXPORT ratiolab-targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS)

install(EXPORT ratiolab-targets
  NAMESPACE ratiolab::
  DESTINATION ${RATIOLAB_CMAKE_DIR})

configure_package_config_file(cmake/ratiolab-config.cmake.in
  ${PROJECT_BINARY_DIR}/ratiolab-config.cmake
  INSTALL_DESTINATION ${RATIOLAB_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ratiolab-config-version.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${PROJECT_BINARY_DIR}/ratiolab-config.cmake
  ${PROJECT_BINARY_DIR}/ratiolab-config-version.cmake
  DESTINATION ${RATIOLAB_CMAKE_DIR})

if(TARGET ratiolab)
  install(TARGETS ratiolab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
if(TARGET ratiolab-mpi)
  install(TARGETS ratiolab-mpi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
