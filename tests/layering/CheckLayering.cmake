# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Holds every project include against the folder map: which folder may include
# which. Run as
#   cmake -DSOURCE_ROOT=<tree> -P CheckLayering.cmake
# Fails, listing each offending line, when a file includes a header of a folder
# its own folder must not depend on.
#
# The units and what each may include besides itself (include paths are
# relative to the project root). Lower rooms first; each may reach only the
# rooms listed for it:
#   link       nothing of ours
#   sim        only the link's transport seam
#   options    link
#   chips      options, link
#   results    chips, options, link
#   files      results, chips, options, link
#   board      sim, link
#   jobs/core  files, results, chips, options, link
#   jobs/nor   jobs/core and what it may reach
#   jobs/nand  jobs/core and what it may reach
#   tools      files, results, chips, options, link
#   ui         jobs, tools, board and everything below them
#   cli        the same, and the version (app/Version.h)
#   app        the window's entry point: ui and everything below it
# tests/ and bench/ may include anything.

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()

set(_lower "options/|chips/|results/|files/|link/")
set(_allowed_link      "^link/")
set(_allowed_sim       "^(sim/|link/BoardTransport\\.h$)")
set(_allowed_options   "^(options|link)/")
set(_allowed_chips     "^(chips|options|link)/")
set(_allowed_results   "^(results|chips|options|link)/")
set(_allowed_files     "^(files|results|chips|options|link)/")
set(_allowed_board     "^(board|sim|link)/")
set(_allowed_jobs_core "^(jobs/core/|${_lower})")
set(_allowed_jobs_nor  "^(jobs/nor/|jobs/core/|${_lower})")
set(_allowed_jobs_nand "^(jobs/nand/|jobs/core/|${_lower})")
set(_allowed_tools     "^(tools/|${_lower})")
set(_allowed_ui        "^(ui/|jobs/|tools/|board/|${_lower})")
set(_allowed_cli       "^(cli/|app/Version\\.h$|jobs/|tools/|board/|${_lower})")
set(_allowed_app       "^(app/|ui/|jobs/|tools/|board/|${_lower})")

function(_unit_of relative out)
  if(relative MATCHES "^jobs/(core|nor|nand)/")
    set(${out} jobs_${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(relative MATCHES "^(link|sim|options|chips|results|files|board|tools|ui|cli|app)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(_rooms link sim options chips results files board jobs tools ui cli app)
set(_files "")
foreach(room ${_rooms})
  file(GLOB_RECURSE _room_files RELATIVE ${SOURCE_ROOT} ${SOURCE_ROOT}/${room}/*.h ${SOURCE_ROOT}/${room}/*.cpp)
  list(APPEND _files ${_room_files})
endforeach()

set(_violations "")
set(_checked 0)
foreach(relative ${_files})
  _unit_of(${relative} unit)
  if(NOT unit)
    continue()
  endif()
  file(STRINGS ${SOURCE_ROOT}/${relative} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${_lines})
    if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    math(EXPR _checked "${_checked} + 1")
    # Generated headers (the form, moc output) carry no folder.
    if(NOT target MATCHES "/")
      if(target MATCHES "^ui_" OR target MATCHES "\\.moc$")
        continue()
      endif()
      list(APPEND _violations "${relative}: \"${target}\" names no folder")
      continue()
    endif()
    if(NOT target MATCHES "${_allowed_${unit}}")
      list(APPEND _violations "${relative} (${unit}): \"${target}\" is not allowed")
    endif()
  endforeach()
endforeach()

if(_violations)
  list(LENGTH _violations _count)
  string(REPLACE ";" "\n  " _text "${_violations}")
  message(FATAL_ERROR "${_count} include(s) break the folder map:\n  ${_text}")
endif()
message(STATUS "Folder map holds: ${_checked} includes checked")
