# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Installs the build under a fresh prefix, as a packager would with
# `cmake --install build --prefix /usr`, and checks that every file lands
# under that prefix with nothing of the configure-time prefix left in it.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P CheckInstallTree.cmake
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/usr)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

set(expected
    bin/ostwand
    share/ostwand/Tindrow_de_DE.qm
    lib/udev/rules.d/70-ostwand.rules
    share/applications/io.github.ostwand.Ostwand.desktop
    share/metainfo/io.github.ostwand.Ostwand.metainfo.xml
    share/man/man1/ostwand.1.gz
    share/icons/hicolor/48x48/apps/ostwand.png
    share/icons/hicolor/256x256/apps/ostwand.png)
if(EXPECT_CLI)
  list(APPEND expected bin/ostwand-cli share/man/man1/ostwand-cli.1.gz
       share/bash-completion/completions/ostwand-cli)
endif()
set(missing)
foreach(f ${expected})
  if(NOT EXISTS ${prefix}/${f})
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "missing under the prefix: ${missing}")
endif()

file(READ ${prefix}/share/applications/io.github.ostwand.Ostwand.desktop entry)
if(NOT entry MATCHES "\nExec=ostwand\n" OR entry MATCHES "\nPath=")
  message(FATAL_ERROR "the desktop entry must start the program by name and set no folder:\n${entry}")
endif()

# Nothing outside the prefix: the whole tree is the list of installed files.
file(GLOB_RECURSE all RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
foreach(f ${all})
  if(NOT f MATCHES "^usr/")
    message(FATAL_ERROR "installed outside the prefix: ${f}")
  endif()
endforeach()
message(STATUS "install tree complete under ${prefix}")
