# The module's imports. At start-up the loader binds only KERNEL32 and the C runtime,
# libraries that Windows never takes from the program's folder. Every other system
# function goes through the module's own table (shell/system_functions.cpp), which the
# module fills at start-up from libraries loaded from the system folder only. After every
# link, cmake/check_module.py reads the finished file and fails the build when the import
# table names another library, when a slot of the table does not lead into the code, or
# when a function of the table is not exported by its library.
set(ZOP_START_IMPORTS "KERNEL32.dll;msvcrt.dll")
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(ZOP_NM NAMES ${ZOP_MINGW_PREFIX}-nm REQUIRED)
find_path(ZOP_MINGW_LIBDIR libuser32.a PATHS ${CMAKE_FIND_ROOT_PATH}/lib NO_DEFAULT_PATH REQUIRED)

# The table is a source of every module executable (not of the shell library), so that its
# __imp_ names are defined before any library of the link asks for them.
set(ZOP_SYSTEM_FUNCTIONS_SOURCE ${CMAKE_SOURCE_DIR}/shell/system_functions.cpp)

# zop_module_imports(TARGET): checks TARGET's imports after every link.
function(zop_module_imports target)
  list(JOIN ZOP_START_IMPORTS "," allowed)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/check_module.py --nm ${ZOP_NM}
            --libdir ${ZOP_MINGW_LIBDIR} --allowed ${allowed} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
