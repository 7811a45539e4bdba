# Makes a delay-import library for one system library out of the toolchain's import
# library: every function that the import library names, bound when it is first called
# instead of by the loader at start-up (the module's notify hook loads the library itself,
# from the system folder only).
# Usage: cmake -DNM=nm -DDLLTOOL=dlltool -DIMPORT_LIB=libuser32.a -DDLL=USER32.dll
#              -DSYMBOL_PREFIX=__imp_ -DKILL_AT=ON|OFF -DOUT=dir/libuser32.a -P delay_import.cmake
# SYMBOL_PREFIX is "__imp__" for i686 (C names carry an underscore there), else "__imp_".
# KILL_AT: i686 functions are decorated with @bytes, and the library exports them without.
execute_process(COMMAND "${NM}" -g --defined-only "${IMPORT_LIB}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${IMPORT_LIB}")
endif()
string(REGEX MATCHALL " I ${SYMBOL_PREFIX}[^\n\r]+" imports "${symbols}")
set(names "")
foreach(line ${imports})
  string(REGEX REPLACE "^ I ${SYMBOL_PREFIX}" "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(REMOVE_DUPLICATES names)
list(LENGTH names count)
if(count EQUAL 0)
  message(FATAL_ERROR "no functions found in ${IMPORT_LIB}")
endif()
list(JOIN names "\n" body)
get_filename_component(dir "${OUT}" DIRECTORY)
get_filename_component(base "${OUT}" NAME_WE)
set(def "${dir}/${base}.def")
file(WRITE "${def}" "LIBRARY ${DLL}\nEXPORTS\n${body}\n")
set(kill "")
if(KILL_AT)
  set(kill --kill-at)
endif()
execute_process(COMMAND "${DLLTOOL}" --input-def "${def}" --dllname "${DLL}" ${kill}
                        --output-delaylib "${OUT}"
                WORKING_DIRECTORY "${dir}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} could not make ${OUT}")
endif()
