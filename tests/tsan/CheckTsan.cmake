# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# Runs a test program built with ThreadSanitizer and fails when a report
# points at the project's own code. Run as
#   cmake -DPROGRAM=<test> -DSOURCE_ROOT=<tree> [-DARGS=<a;b>] -P CheckTsan.cmake
# with TSAN_OPTIONS keeping the program running after a report.
#
# Qt's own libraries are not built with the sanitizer, so the hand-overs that
# happen inside them (a queued signal, QThread::wait) are invisible to it and
# it may report races whose stacks lie wholly inside Qt. A report counts
# against the project when the top frame of either access (the "#0" lines)
# lies in a source file of SOURCE_ROOT.

if(NOT PROGRAM OR NOT SOURCE_ROOT)
  message(FATAL_ERROR "PROGRAM and SOURCE_ROOT must be set")
endif()

execute_process(COMMAND ${PROGRAM} ${ARGS}
                RESULT_VARIABLE _rc
                OUTPUT_VARIABLE _out
                ERROR_VARIABLE _err)
message("${_out}")

string(REPLACE "WARNING: ThreadSanitizer:" "@@report@@WARNING: ThreadSanitizer:" _marked "${_err}")
string(REPLACE ";" "," _marked "${_marked}")
string(REPLACE "@@report@@" ";" _reports "${_marked}")

set(_ours 0)
set(_theirs 0)
foreach(_report ${_reports})
  if(NOT _report MATCHES "^WARNING: ThreadSanitizer:")
    continue()
  endif()
  string(REGEX MATCHALL "\n[ \t]+#0 [^\n]*" _tops "${_report}")
  set(_mine FALSE)
  foreach(_top ${_tops})
    string(FIND "${_top}" "${SOURCE_ROOT}/" _at)
    if(_at GREATER -1)
      set(_mine TRUE)
    endif()
  endforeach()
  if(_mine)
    math(EXPR _ours "${_ours} + 1")
    message("${_report}")
  else()
    math(EXPR _theirs "${_theirs} + 1")
  endif()
endforeach()

message("ThreadSanitizer reports in the project's code: ${_ours}; inside uninstrumented libraries only: ${_theirs}")
if(NOT _rc EQUAL 0)
  message("${_err}")
  message(FATAL_ERROR "${PROGRAM} failed (exit ${_rc})")
endif()
if(_ours GREATER 0)
  message(FATAL_ERROR "ThreadSanitizer found races in the project's code")
endif()
