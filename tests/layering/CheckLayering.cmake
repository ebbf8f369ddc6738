# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Holds every project include against the folder map: which folder may include
# which. Run as
#   cmake -DSOURCE_ROOT=<tree> -P CheckLayering.cmake
# Fails, listing each offending line, when a file includes a header of a folder
# its own folder must not depend on.
#
# The units and what each may include besides itself (include paths are
# relative to the project root):
#   link   nothing of ours
#   sim    only the link's transport seam
#   jobs   link
#   tools  link
#   ui     jobs, tools, link
#   board  the board factory (app/BoardSelection.*): sim, link
#   cli    board, the version (app/Version.h), jobs, tools, link
#   app    the window's entry point: board, ui, jobs, tools, link
# tests/ and bench/ may include anything.

if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "SOURCE_ROOT is not set")
endif()

set(_allowed_link  "^link/")
set(_allowed_sim   "^(sim/|link/BoardTransport\\.h$)")
set(_allowed_jobs  "^(jobs|link)/")
set(_allowed_tools "^(tools|link)/")
set(_allowed_ui    "^(ui|jobs|tools|link)/")
set(_allowed_board "^(app/BoardSelection\\.h$|sim/|link/)")
set(_allowed_cli   "^(cli/|app/BoardSelection\\.h$|app/Version\\.h$|jobs/|tools/|link/)")
set(_allowed_app   "^(app/|ui/|jobs/|tools/|link/)")

function(_unit_of relative out)
  if(relative MATCHES "^app/BoardSelection\\.")
    set(${out} board PARENT_SCOPE)
  elseif(relative MATCHES "^(link|sim|jobs|tools|ui|cli|app)/")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE _files RELATIVE ${SOURCE_ROOT}
     ${SOURCE_ROOT}/link/*.h ${SOURCE_ROOT}/link/*.cpp
     ${SOURCE_ROOT}/sim/*.h ${SOURCE_ROOT}/sim/*.cpp
     ${SOURCE_ROOT}/jobs/*.h ${SOURCE_ROOT}/jobs/*.cpp
     ${SOURCE_ROOT}/tools/*.h ${SOURCE_ROOT}/tools/*.cpp
     ${SOURCE_ROOT}/ui/*.h ${SOURCE_ROOT}/ui/*.cpp
     ${SOURCE_ROOT}/cli/*.h ${SOURCE_ROOT}/cli/*.cpp
     ${SOURCE_ROOT}/app/*.h ${SOURCE_ROOT}/app/*.cpp)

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
