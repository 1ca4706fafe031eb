# SPDX-FileCopyrightText: The Vardelle developers
#
# SPDX-License-Identifier: MIT

# Read by cpack before it makes a package. The launcher and the program hold the paths of the
# install prefix the build was configured with, and a Debian package's files belong under /usr, so
# a build configured for another prefix (the default is /usr/local) is not packaged.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_PACKAGING_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR
    "This build is configured for the prefix ${CPACK_PACKAGING_INSTALL_PREFIX}, and a Debian "
    "package installs under /usr: configure a build folder with -DCMAKE_INSTALL_PREFIX=/usr "
    "and make the package there.")
endif()
