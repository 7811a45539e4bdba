# Windows flavours (i686 shipped module, x86_64 twin): the module and the wine-run tests.

# The module is single-threaded (no guarded statics), needs no unwind tables (no exceptions)
# and uses the C runtime's own printf family: this keeps the C++ runtime, its unwinder and
# the C99 printf of mingw out of the file. No -fdata-sections: with it, this compiler gives
# every zero-initialised global a .data$ section of its own, so the tables filled at run
# time (CRC, AES, buffers: about 30 KB) would be stored in the file instead of in .bss.
set(ZOP_MODULE_FLAGS -Os -ffunction-sections -fno-threadsafe-statics
    -fno-asynchronous-unwind-tables -fno-unwind-tables
    -D__USE_MINGW_ANSI_STDIO=0)

# The shell floor: the Windows GUI (every shell/*.cpp but the entry). The module is the
# entry, the resources and this library.
zop_floor(shell EXCLUDE "/(winmain|system_functions)\\.cpp$"
          LINK comctl32 comdlg32 gdi32 ole32 oleaut32 uuid shell32 user32 advapi32)
target_compile_options(zop_shell PRIVATE ${ZOP_ENGINE_FLAGS} ${ZOP_MODULE_FLAGS})
foreach(lib ${ZOP_ENGINE_FLOORS})
  target_compile_options(${lib} PRIVATE ${ZOP_MODULE_FLAGS})
endforeach()

file(GLOB ZOP_SHELL_RESOURCES CONFIGURE_DEPENDS shell/res/*.rc)
# The files the resource script includes (drawn by tools/make_art.py).
set_source_files_properties(shell/res/zopsfx.rc PROPERTIES OBJECT_DEPENDS
  "${CMAKE_SOURCE_DIR}/shell/res/side.bmp;${CMAKE_SOURCE_DIR}/shell/res/zopsfx.ico;${CMAKE_SOURCE_DIR}/shell/res/zopsfx.manifest")
include(cmake/module_imports.cmake)
# zop_module(NAME SOURCES...): a module executable: the entry, the table of system
# functions, the given sources (resources) and the shell library.
function(zop_module name)
  add_executable(${name} WIN32 shell/winmain.cpp ${ZOP_SYSTEM_FUNCTIONS_SOURCE} ${ARGN})
  set_target_properties(${name} PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/floors/shell)
  target_compile_options(${name} PRIVATE ${ZOP_WARNINGS} ${ZOP_ENGINE_FLAGS} ${ZOP_MODULE_FLAGS})
  target_link_options(${name} PRIVATE -static -s -Wl,--gc-sections)
  target_link_libraries(${name} PRIVATE zop_shell)
endfunction()
zop_module(zopsfx ${ZOP_SHELL_RESOURCES})
zop_module_imports(zopsfx)
# The shipped i686 module has a size budget: the build fails when the file grows past it.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_custom_command(TARGET zopsfx POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DFILE=$<TARGET_FILE:zopsfx> -DLIMIT=163840
            -P ${CMAKE_SOURCE_DIR}/cmake/check_size.cmake
    VERBATIM)
endif()

# Tests that run under wine64: the fsys behaviour tests (the same sources as on the host)
# and console tools built for Windows. GoogleTest is built from Debian's sources.
if(ZOP_TESTS AND CMAKE_SIZEOF_VOID_P EQUAL 8 AND EXISTS /usr/src/googletest/googletest/CMakeLists.txt)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # The win32 thread model has no std::mutex; a forced header gives GoogleTest what it needs.
  target_compile_options(gtest PUBLIC
    "$<$<COMPILE_LANGUAGE:CXX>:SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/gtest_mingw_win32.h>")

  file(GLOB ZOP_WINE_SUPPORT CONFIGURE_DEPENDS tests/support/stub_shell.cpp tests/support/temp_dir.cpp)
  add_library(zop_winetestsupport STATIC ${ZOP_WINE_SUPPORT})
  target_link_libraries(zop_winetestsupport PUBLIC zop_extract gtest)

  file(GLOB ZOP_WINE_TEST_FILES CONFIGURE_DEPENDS tests/fsys/*_test.cpp)
  add_executable(zop_fsys_tests ${ZOP_WINE_TEST_FILES})
  target_compile_options(zop_fsys_tests PRIVATE ${ZOP_WARNINGS})
  target_link_options(zop_fsys_tests PRIVATE -static)
  target_link_libraries(zop_fsys_tests PRIVATE zop_winetestsupport gtest_main)
endif()

# zopx: the extraction engine as a console program (tests run it under wine64).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(zopx tools/zopx_win.cpp)
  target_compile_options(zopx PRIVATE ${ZOP_WARNINGS} ${ZOP_ENGINE_FLAGS})
  target_link_options(zopx PRIVATE -static)
  target_link_libraries(zopx PRIVATE zop_extract)

  # zopx_faults: the same program on a second build of the engine with the fault injector
  # (core/fault_point.h), for the fault sweep under wine64. The modules never link it.
  if(ZOP_TESTS)
    set(ZOP_FAULT_ENGINE)
    foreach(floor ${ZOP_FLOORS})
      if(NOT floor IN_LIST ZOP_HOST_FLOORS AND NOT floor IN_LIST ZOP_MODULE_FLOORS)
        if(floor STREQUAL "core")
          zop_floor(core VARIANT _faults LINK advapi32 user32 shell32)
        else()
          zop_floor(${floor} VARIANT _faults)
        endif()
        target_compile_options(zop_${floor}_faults PRIVATE ${ZOP_ENGINE_FLAGS})
        target_compile_definitions(zop_${floor}_faults PUBLIC ZOP_FAULTS=1)
      endif()
    endforeach()
    add_executable(zopx_faults tools/zopx_win.cpp)
    target_compile_options(zopx_faults PRIVATE ${ZOP_WARNINGS} ${ZOP_ENGINE_FLAGS})
    target_link_options(zopx_faults PRIVATE -static)
    target_link_libraries(zopx_faults PRIVATE zop_extract_faults)
  endif()
endif()

# Test programs for the module's end-to-end runs, in both flavours (the x86_64 twin runs
# under wine64, the i686 module under the emulated 32-bit wine): the dialog driver, a
# stand-in setup program that records its arguments, a library that records its loading
# (planted under system libraries' names), and the module with a function in its table
# that no system library has (its start-up must refuse).
zop_module(zopsfx_unbound ${ZOP_SHELL_RESOURCES})
target_compile_definitions(zopsfx_unbound PRIVATE ZOP_TEST_UNBOUND_FUNCTION)
add_executable(zopdrive tools/gui_driver.cpp)
target_compile_options(zopdrive PRIVATE ${ZOP_WARNINGS})
target_link_options(zopdrive PRIVATE -static)
target_link_libraries(zopdrive PRIVATE user32 comctl32)
add_executable(record_args tools/record_args.cpp)
target_compile_options(record_args PRIVATE ${ZOP_WARNINGS})
target_link_options(record_args PRIVATE -static)
add_library(planted_library SHARED tools/planted_library.cpp)
target_compile_options(planted_library PRIVATE ${ZOP_WARNINGS})
target_link_options(planted_library PRIVATE -static)
set_target_properties(planted_library PROPERTIES PREFIX "")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The module with a dialog resource "RTL" (right-to-left layout without a table).
  zop_module(zopsfx_rtl ${ZOP_SHELL_RESOURCES} tests/wine/res/rtl_dialog.rc)
  zop_module_imports(zopsfx_rtl)
endif()

# res_check: reads an installer's icon, version information, manifest level and checksum
# back through the Windows API (the authoring tests run it under wine64).
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  add_executable(res_check tools/res_check.cpp)
  target_compile_options(res_check PRIVATE ${ZOP_WARNINGS} -municode)
  target_link_options(res_check PRIVATE -static -municode)
  target_link_libraries(res_check PRIVATE version imagehlp shell32 user32 gdi32)
endif()
