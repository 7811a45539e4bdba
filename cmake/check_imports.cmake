# Fails when the file's import table names a library outside ALLOWED (names compared
# without regard to case). The loader binds these libraries before the program's first
# instruction, so they must be libraries that Windows never takes from the program's folder.
# Usage: cmake -DOBJDUMP=objdump -DFILE=zopsfx.exe -DALLOWED="KERNEL32.dll;msvcrt.dll"
#              -P check_imports.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed")
endif()
# objdump lists the loader's imports under "The Import Tables" and the delay-loaded ones
# under "The Delay Import Tables"; only the first section counts here.
string(FIND "${dump}" "The Import Tables" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${FILE}: no import table found")
endif()
string(SUBSTRING "${dump}" ${start} -1 dump)
string(FIND "${dump}" "The Delay Import Tables" stop)
if(NOT stop EQUAL -1)
  string(SUBSTRING "${dump}" 0 ${stop} dump)
endif()
string(REGEX MATCHALL "DLL Name: [^\n\r]+" lines "${dump}")
string(TOLOWER "${ALLOWED}" allowed)
set(found "")
set(bad "")
foreach(line ${lines})
  string(REGEX REPLACE "^DLL Name: " "" name "${line}")
  string(STRIP "${name}" name)
  list(APPEND found "${name}")
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    list(APPEND bad "${name}")
  endif()
endforeach()
if(bad)
  message(FATAL_ERROR "${FILE} imports ${bad} at start-up; only ${ALLOWED} may be imported "
                      "directly (load other libraries through the delay-import libraries)")
endif()
message(STATUS "${FILE}: imports ${found}")
