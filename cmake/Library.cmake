# SPDX-License-Identifier: MIT
# The library for other projects: cmake --install puts the static library,
# the public headers, a CMake package configuration and a pkg-config file
# under the prefix, so that a project writes find_package(pixsmooth) and links
# pixsmooth::pixsmooth, or asks pkg-config --cflags --libs pixsmooth.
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

# The pkg-config file, for projects built without CMake. It finds the prefix
# from where it lies (${pcfiledir}), so that it holds under whatever prefix
# cmake --install is given.
if(IS_ABSOLUTE ${CMAKE_INSTALL_LIBDIR})
  set(PIXSMOOTH_PC_PREFIX_DIR ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(PIXSMOOTH_PC_PREFIX_DIR "\${pcfiledir}/${up}")
endif()
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE ${CMAKE_INSTALL_${dir}})
    set(PIXSMOOTH_PC_${dir} ${CMAKE_INSTALL_${dir}})
  else()
    set(PIXSMOOTH_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/pixsmooth.pc.in ${PROJECT_BINARY_DIR}/pixsmooth.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pixsmooth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT Development)

# Everything installed without a component of its own: the tool and its
# documentation.
set(CPACK_COMPONENTS_ALL Unspecified)
