# SPDX-License-Identifier: MIT
# The bash completion of the options and picture files, installed where
# bash-completion looks for it by the command's name: with the tool, so it
# is in the Debian package too.

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/pixsmooth.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME pixsmooth)
