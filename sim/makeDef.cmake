cmake_minimum_required(VERSION 3.25)
# Writes the .def of one simulated IP Helper: the implemented exports mapped
# to their symbols, every other export of Wine's iphlpapi.dll that Windows's
# has too (REAL, one name a line, from scripts/real-exports) forwarded to it
# by name (it is installed beside ours as iphlpwine.dll), and OMIT left out.
# Wine's DLL exports names Windows's lacks (older systems' or Wine's own): a
# stand-in that offered them would let a caller rely on what Windows never
# gives it.
#   cmake -DOBJDUMP=... -DWINE_DLL=... -DREAL=... -DIMPLEMENTED="NAME=SYMBOL;..." [-DOMIT=NAME]
#         -DOUTPUT=... [-DLIBRARY=iphlpapi.dll -DFORWARD=iphlpwine] -P makeDef.cmake
if(NOT LIBRARY)
  set(LIBRARY iphlpapi.dll)
endif()
if(NOT FORWARD)
  set(FORWARD iphlpwine)
endif()
execute_process(COMMAND ${OBJDUMP} -p ${WINE_DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump -p ${WINE_DLL} failed")
endif()
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" start)
if(start LESS 0)
  message(FATAL_ERROR "no export names in ${WINE_DLL}")
endif()
string(SUBSTRING "${dump}" ${start} -1 dump)
string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" rows "${dump}")

set(names)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\n[ \t]+\\[ *[0-9]+\\] " "" name "${row}")
  string(STRIP "${name}" name)
  list(APPEND names "${name}")
endforeach()

file(STRINGS ${REAL} real)
if(NOT real)
  message(FATAL_ERROR "no export names in ${REAL}")
endif()

set(text "LIBRARY ${LIBRARY}\nEXPORTS\n")
set(done)
foreach(pair IN LISTS IMPLEMENTED)
  string(REPLACE "=" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 symbol)
  list(APPEND done "${name}")
  if(NOT name STREQUAL OMIT)
    string(APPEND text "\"${name}\"=${symbol}\n")
  endif()
endforeach()
foreach(name IN LISTS names)
  if(name STREQUAL OMIT OR name IN_LIST done OR NOT name IN_LIST real)
    continue()
  endif()
  string(APPEND text "\"${name}\"=${FORWARD}.${name}\n")
endforeach()
file(WRITE ${OUTPUT}.tmp "${text}")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
