# SPDX-License-Identifier: MIT
# Copyright (c) 2026 KRO!VEVE developers
# Copies INPUT to OUTPUT with CR LF line ends, as Notepad and type show them:
#   cmake -DINPUT=in.txt -DOUTPUT=out.txt -P crlf.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
