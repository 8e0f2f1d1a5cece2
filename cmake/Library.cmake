# SPDX-License-Identifier: MIT
# The library for other projects: cmake --install puts the static library,
# the public headers and a CMake package configuration under the prefix, so
# that a project writes find_package(pixsmooth) and links pixsmooth::pixsmooth.
# They form the component Development, which the Debian package leaves out:
# the package is the tool.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PIXSMOOTH_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pixsmooth)

install(TARGETS pixsmooth_core EXPORT pixsmoothTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/pixsmooth
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)
install(EXPORT pixsmoothTargets NAMESPACE pixsmooth:: DESTINATION ${PIXSMOOTH_CMAKE_DIR}
  COMPONENT Development)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/pixsmoothConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pixsmoothConfig.cmake INSTALL_DESTINATION ${PIXSMOOTH_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pixsmoothConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pixsmoothConfig.cmake
  ${PROJECT_BINARY_DIR}/pixsmoothConfigVersion.cmake
  DESTINATION ${PIXSMOOTH_CMAKE_DIR} COMPONENT Development)

# Everything installed without a component of its own: the tool and its
# documentation.
set(CPACK_COMPONENTS_ALL Unspecified)
