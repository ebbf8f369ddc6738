# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Builds the Debian package with CPack into a scratch folder and checks that it
# holds the programs and their files at their Debian paths, computed library
# dependencies and the udev reload script.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P CheckDebianPackage.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# gzip keeps the check quick; the real package uses CPack's default.
execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}
                        -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs ${WORK_DIR}/ostwand_${VERSION}-*_amd64.deb)
list(LENGTH debs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one ostwand_${VERSION}-<revision>_amd64.deb, found: ${debs}\n${out}")
endif()

execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
set(expected
    ./usr/bin/ostwand
    ./usr/share/ostwand/Tindrow_de_DE.qm
    ./usr/lib/udev/rules.d/70-ostwand.rules
    ./usr/share/applications/io.github.ostwand.Ostwand.desktop
    ./usr/share/metainfo/io.github.ostwand.Ostwand.metainfo.xml
    ./usr/share/man/man1/ostwand.1.gz
    ./usr/share/icons/hicolor/256x256/apps/ostwand.png
    ./usr/share/doc/ostwand/copyright
    ./usr/share/doc/ostwand/changelog.Debian.gz
    ./usr/share/doc/ostwand/changelog.gz)
if(EXPECT_CLI)
  list(APPEND expected ./usr/bin/ostwand-cli ./usr/share/man/man1/ostwand-cli.1.gz)
endif()
foreach(f ${expected})
  string(FIND "${listing}" " ${f}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${f} is not in the package:\n${listing}")
  endif()
endforeach()

file(MAKE_DIRECTORY ${WORK_DIR}/extract)
execute_process(COMMAND dpkg-deb -x ${debs} ${WORK_DIR}/extract)
file(READ ${WORK_DIR}/extract/usr/share/applications/io.github.ostwand.Ostwand.desktop entry)
if(NOT entry MATCHES "\nExec=ostwand\n")
  message(FATAL_ERROR "the packaged desktop entry does not start `ostwand` by name:\n${entry}")
endif()

execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends)
if(NOT depends MATCHES "libqt6widgets6" OR NOT depends MATCHES "libusb-1.0-0" OR NOT depends MATCHES "libssl3"
   OR NOT depends MATCHES "zlib1g")
  message(FATAL_ERROR "library dependencies were not computed: ${depends}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/control)
execute_process(COMMAND dpkg-deb -e ${debs} ${WORK_DIR}/control)
file(READ ${WORK_DIR}/control/postinst postinst)
if(NOT postinst MATCHES "udevadm control --reload-rules")
  message(FATAL_ERROR "postinst does not reload the udev rules:\n${postinst}")
endif()
message(STATUS "package ${debs} holds every file; Depends: ${depends}")
