# Host (Linux) flavour: the zop tool, its archive writer, tests, fuzz targets, benchmarks.

# The encoders, the archive writer, the installer assembly and the terminal front end
# (never linked into the module).
# The encoders use threads for packing (-mt).
find_package(Threads REQUIRED)
zop_floor(encode LINK Threads::Threads)
zop_floor(pack)
zop_floor(installer)
zop_floor(console EXCLUDE "/main\\.cpp$")

add_executable(zop console/main.cpp)
set_target_properties(zop PROPERTIES INCLUDE_DIRECTORIES ${CMAKE_BINARY_DIR}/floors/console)
target_compile_options(zop PRIVATE ${ZOP_WARNINGS})
target_link_libraries(zop PRIVATE zop_console)

# Fixture writer for tests (archives that zop a cannot make).
add_executable(zop_fixtures tools/host_fixtures.cpp)
target_link_libraries(zop_fixtures PRIVATE zop_pack)

if(ZOP_TESTS)
  enable_testing()
  if(ZOP_HOST32)
    # The distribution's GoogleTest libraries are 64-bit: build it from its sources.
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  else()
    find_package(GTest REQUIRED)
  endif()
  # Helpers shared by tests: the scripted shell stub, temp folders, running zop.
  file(GLOB ZOP_TEST_SUPPORT CONFIGURE_DEPENDS tests/support/*.cpp)
  add_library(zop_testsupport STATIC ${ZOP_TEST_SUPPORT})
  target_link_libraries(zop_testsupport PUBLIC zop_console GTest::gtest)
  target_compile_definitions(zop_testsupport PUBLIC
    ZOP_BIN="$<TARGET_FILE:zop>" ZOP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

  # One executable per test file, so a test file builds and runs on its own.
  file(GLOB ZOP_TEST_FILES CONFIGURE_DEPENDS tests/unit/*_test.cpp tests/fsys/*_test.cpp
       tests/integration/*_test.cpp)
  if(ZOP_HOST32)
    # Under qemu-i386: the engine's unit tests only. Integration tests and the unit tests of
    # the host tool that start zop or read its modules need the zop binary, which this kernel
    # cannot start; the pack_ tests are the 64-bit host tool's. The slow round trips of the
    # LZ coder and its optimal parse are left to the host flavour.
    list(FILTER ZOP_TEST_FILES EXCLUDE REGEX
         "/integration/|/unit/pack_|/unit/(lang_table|pe_installer|progress_bar|lz_roundtrip|lz_solid_size|lz_optimal_parse)_test\\.cpp$")
  endif()
  foreach(src ${ZOP_TEST_FILES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${ZOP_WARNINGS})
    target_link_libraries(${name} PRIVATE zop_testsupport GTest::gtest_main)
    add_dependencies(${name} zop)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  endforeach()
  if(NOT ZOP_HOST32)
    # The manual page and the bash completion against zop's help texts, their installation,
    # and the example scripts quoted in docs/ against examples/.
    add_test(NAME help_docs_test
             COMMAND bash ${CMAKE_SOURCE_DIR}/tests/docs/help_docs_test.sh $<TARGET_FILE:zop>
                     ${CMAKE_BINARY_DIR}/zop.1 ${CMAKE_SOURCE_DIR}/docs/zop-completion.bash
                     ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR})
    set_tests_properties(help_docs_test PROPERTIES TIMEOUT 120)
  endif()
  if(ZOP_HOST32)
    # A death test in its own process re-executes the test program, which only qemu runs.
    set_tests_properties(diskfile_test PROPERTIES
                         ENVIRONMENT "GTEST_FILTER=-DiskFileTest.WriteCancelEndsTheRunAndDeletesTheOutput")
  endif()
endif()

if(ZOP_FUZZ)
  file(GLOB ZOP_FUZZ_FILES CONFIGURE_DEPENDS tests/fuzz/*_fuzz.cpp)
  foreach(src ${ZOP_FUZZ_FILES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src} tests/fuzz/fuzz_shell.cpp)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE zop_console)
  endforeach()
endif()

if(ZOP_BENCH)
  file(GLOB ZOP_BENCH_FILES CONFIGURE_DEPENDS bench/*_bench.cpp)
  foreach(src ${ZOP_BENCH_FILES})
    get_filename_component(name ${src} NAME_WE)
    add_executable(${name} ${src})
    target_link_libraries(${name} PRIVATE zop_console)
    if(name STREQUAL "crc32_bench")
      target_link_libraries(${name} PRIVATE z)  # the peer: zlib's crc32
    endif()
  endforeach()
endif()

# Installation: zop in bin, the two modules in share/zopkit, where zop sfx looks for them
# (../share/zopkit beside zop's own folder). The modules come from the win32 and win64
# flavours; scripts/build.sh copies them next to this flavour's zop. `cpack -G DEB` makes
# a Debian package of the same files.
include(GNUInstallDirs)
install(TARGETS zop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/zopsfx32.exe ${CMAKE_BINARY_DIR}/zopsfx64.exe
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zopkit OPTIONAL)
# The manual page, made from docs/zop.1.in with the version filled in, and the bash
# completion (tests/docs/help_docs_test.sh compares both with zop's help texts).
configure_file(${CMAKE_SOURCE_DIR}/docs/zop.1.in ${CMAKE_BINARY_DIR}/zop.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/docs/zop-completion.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME zop)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zopkit)
set(CPACK_PACKAGE_VENDOR "Zopkit")
set(CPACK_PACKAGE_CONTACT "Zopkit maintainers <zopkit@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Builds Windows self-extracting installers from Linux (zop)")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
find_program(ZOP_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(ZOP_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
