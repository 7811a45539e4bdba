# The module's imports. At start-up the loader binds only KERNEL32 and the C runtime,
# libraries that Windows never takes from the program's folder. Every other system library
# is delay-loaded: bound at its first call by the module's notify hook, which loads it from
# the system folder only (shell/system_libraries.cpp). The build fails when anything else
# appears in the import table.
#
# The delay-import libraries are made from the toolchain's import libraries and carry their
# usual names (libuser32.a, ...) in a folder that the module's link searches first, so
# every -luser32 of the link, the compiler's own defaults included, binds to them.
# The module's libraries, and a few more that the shell may come to use (a library missing
# here that the module links appears in the import table, and the check below fails).
set(ZOP_DELAY_DLLS user32 gdi32 advapi32 shell32 ole32 comctl32 comdlg32
    oleaut32 shlwapi version uxtheme)
set(ZOP_START_IMPORTS "KERNEL32.dll;msvcrt.dll")

set(ZOP_DELAY_DIR ${CMAKE_BINARY_DIR}/delay-import)
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(zop_imp_prefix "__imp__")
  set(zop_kill_at ON)
else()
  set(zop_imp_prefix "__imp_")
  set(zop_kill_at OFF)
endif()
find_program(ZOP_DLLTOOL NAMES ${ZOP_MINGW_PREFIX}-dlltool REQUIRED)
find_program(ZOP_NM NAMES ${ZOP_MINGW_PREFIX}-nm REQUIRED)
find_program(ZOP_OBJDUMP NAMES ${ZOP_MINGW_PREFIX}-objdump REQUIRED)

set(zop_delay_libs "")
foreach(dll ${ZOP_DELAY_DLLS})
  find_file(ZOP_IMPORT_LIB_${dll} lib${dll}.a PATHS ${CMAKE_FIND_ROOT_PATH}/lib NO_DEFAULT_PATH
            REQUIRED)
  set(out ${ZOP_DELAY_DIR}/lib${dll}.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ZOP_DELAY_DIR}
    COMMAND ${CMAKE_COMMAND} -DNM=${ZOP_NM} -DDLLTOOL=${ZOP_DLLTOOL}
            -DIMPORT_LIB=${ZOP_IMPORT_LIB_${dll}} -DDLL=${dll}.dll
            -DSYMBOL_PREFIX=${zop_imp_prefix} -DKILL_AT=${zop_kill_at} -DOUT=${out}
            -P ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake
    DEPENDS ${ZOP_IMPORT_LIB_${dll}} ${CMAKE_SOURCE_DIR}/cmake/delay_import.cmake
    VERBATIM)
  list(APPEND zop_delay_libs ${out})
endforeach()
add_custom_target(zop_delay_imports DEPENDS ${zop_delay_libs})

# zop_module_imports(TARGET): links TARGET against the delay-import libraries and checks its
# import table after every link.
function(zop_module_imports target)
  add_dependencies(${target} zop_delay_imports)
  target_link_directories(${target} BEFORE PRIVATE ${ZOP_DELAY_DIR})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${zop_delay_libs})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZOP_OBJDUMP} -DFILE=$<TARGET_FILE:${target}>
            "-DALLOWED=${ZOP_START_IMPORTS}" -P ${CMAKE_SOURCE_DIR}/cmake/check_imports.cmake
    VERBATIM)
endfunction()
