# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (C) 2026 The Ostwand developers

# The screenshot command writes a PNG of the window's size.
#   cmake -DTOOL=... -DOUT=... -P CheckScreenshot.cmake
file(REMOVE ${OUT})
execute_process(COMMAND ${TOOL} ${OUT} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT})
  message(FATAL_ERROR "the screenshot tool failed (${rc}): ${err}")
endif()
file(READ ${OUT} head LIMIT 24 HEX)
# PNG signature, then the IHDR chunk with width and height (big-endian).
if(NOT head MATCHES "^89504e470d0a1a0a0000000d49484452")
  message(FATAL_ERROR "${OUT} is not a PNG: ${head}")
endif()
string(SUBSTRING ${head} 32 8 width_hex)
string(SUBSTRING ${head} 40 8 height_hex)
math(EXPR width "0x${width_hex}")
math(EXPR height "0x${height_hex}")
# The window opens at 514 by 589.
if(NOT width EQUAL 514 OR NOT height EQUAL 589)
  message(FATAL_ERROR "the picture is ${width} x ${height}, not the window's 514 x 589")
endif()
message(STATUS "screenshot ${width} x ${height}")
