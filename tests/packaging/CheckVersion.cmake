# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# The version set in CMake reaches both programs' --version, the man pages and
# the AppStream release.
#   cmake -DVERSION=... -DWINDOW=... -DCLI=... -DPACKAGING_DIR=... -P CheckVersion.cmake
foreach(program WINDOW CLI)
  get_filename_component(name ${${program}} NAME)
  execute_process(COMMAND ${${program}} --version RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n")
    message(FATAL_ERROR "${name} --version: exit ${rc}, \"${out}\" (expected \"${name} ${VERSION}\")\n${err}")
  endif()
endforeach()
foreach(page ostwand.1 ostwand-cli.1)
  file(STRINGS ${PACKAGING_DIR}/man/${page} th REGEX "^\\.TH ")
  if(NOT th MATCHES "\"Ostwand ${VERSION}\"")
    message(FATAL_ERROR "${page} names another version: ${th}")
  endif()
endforeach()
file(READ ${PACKAGING_DIR}/io.github.ostwand.Ostwand.metainfo.xml metainfo)
if(NOT metainfo MATCHES "<release version=\"${VERSION}\" date=\"[0-9]+-[0-9]+-[0-9]+\"")
  message(FATAL_ERROR "the metainfo's newest release is not ${VERSION}")
endif()
message(STATUS "version ${VERSION} everywhere")
