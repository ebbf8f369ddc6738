# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Builds the Debian package twice from the same build tree, as
# `./ostwand.sh package` does, and holds the two against each other: the same
# .deb, byte for byte, and the same hash for every file in it. Between the two
# runs every file the package takes from the build tree gets a new time, so no
# time of the build machine can reach the package. It also checks that no
# file of the package names the source or build folder, and that lintian
# finds no error and no warning (it prints its whole output, info tags too).
#
# What it proves: CPack's staging, stripping, tar and ar steps, the gzip of
# the man pages and changelogs and the file times are deterministic, and the
# path maps keep the folders out of the programs. A build of the same sources
# in another folder gives the same programs when the compiler is
# deterministic, which the path maps make possible but this test does not
# compile twice to show.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... [-DLINTIAN=...] -P CheckPackageReproducible.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# A fixed time, as the last commit gives it to ./ostwand.sh package.
set(ENV{SOURCE_DATE_EPOCH} 1797508800)

function(build_package folder out_deb)
  execute_process(COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${folder}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
  endif()
  file(GLOB debs ${folder}/ostwand_*.deb)
  list(LENGTH debs count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one package in ${folder}, found: ${debs}\n${out}")
  endif()
  set(${out_deb} ${debs} PARENT_SCOPE)
endfunction()

# Every file of the package with its SHA-256, one "path hash" per line.
function(file_hashes deb folder out_text)
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND dpkg-deb -x ${deb} ${folder} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb -x ${deb} failed")
  endif()
  file(GLOB_RECURSE files RELATIVE ${folder} ${folder}/*)
  list(SORT files)
  set(text "")
  foreach(f ${files})
    file(SHA256 ${folder}/${f} hash)
    string(APPEND text "${f} ${hash}\n")
  endforeach()
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

build_package(${WORK_DIR}/first first_deb)
file(GLOB_RECURSE _staged ${BUILD_DIR}/packaging/*.gz ${BUILD_DIR}/app/*.qm
     ${BUILD_DIR}/app/ostwand ${BUILD_DIR}/cli/ostwand-cli ${BUILD_DIR}/packaging/*.png)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1)
file(TOUCH_NOCREATE ${_staged})
build_package(${WORK_DIR}/second second_deb)

file_hashes(${first_deb} ${WORK_DIR}/first/files first_hashes)
file_hashes(${second_deb} ${WORK_DIR}/second/files second_hashes)
if(NOT first_hashes STREQUAL second_hashes)
  message(FATAL_ERROR "the two packages hold different files:\nfirst:\n${first_hashes}\nsecond:\n${second_hashes}")
endif()
file(SHA256 ${first_deb} first_sum)
file(SHA256 ${second_deb} second_sum)
if(NOT first_sum STREQUAL second_sum)
  message(FATAL_ERROR "same files, but the packages differ: ${first_sum} ${second_sum}")
endif()
message(STATUS "both packages: ${first_sum}\n${first_hashes}")

foreach(folder ${SOURCE_DIR} ${BUILD_DIR})
  execute_process(COMMAND grep -r -l -F ${folder} ${WORK_DIR}/first/files
                  OUTPUT_VARIABLE leaks RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    message(FATAL_ERROR "the package names ${folder} in:\n${leaks}")
  endif()
endforeach()

if(LINTIAN)
  execute_process(COMMAND ${LINTIAN} --info --display-info --fail-on error,warning ${first_deb}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  message(STATUS "lintian (exit ${rc}):\n${out}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "lintian found errors or warnings")
  endif()
endif()
