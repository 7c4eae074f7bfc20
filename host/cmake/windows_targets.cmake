# The Windows targets, included by CMakeLists.txt when cross-compiling:
# the platform layer, Nevo.exe with its resources, and the tests run under Wine.

# The layer's sources come from its own list; files it names that are not
# written yet are left out, so that the core and its tests build meanwhile.
include("${CMAKE_CURRENT_SOURCE_DIR}/platform/windows/sources.cmake")
set(NEVO_PLATFORM_PRESENT "")
foreach(source IN LISTS NEVO_WINDOWS_PLATFORM_SOURCES)
  if(EXISTS "${source}")
    list(APPEND NEVO_PLATFORM_PRESENT "${source}")
  endif()
endforeach()

# The icon group of the executable, made by a small program of the build
# machine from the same drawing code as the window's icon.
find_program(NEVO_NATIVE_CXX NAMES c++ g++ REQUIRED)
set(NEVO_ICON_TOOL "${CMAKE_CURRENT_BINARY_DIR}/nevo_make_icon")
set(NEVO_ICON_FILE "${CMAKE_CURRENT_BINARY_DIR}/nevo.ico")
add_custom_command(OUTPUT "${NEVO_ICON_TOOL}"
  COMMAND "${NEVO_NATIVE_CXX}" -std=c++17 -O2 "-I${CMAKE_CURRENT_SOURCE_DIR}"
          "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.cc"
          "${CMAKE_CURRENT_SOURCE_DIR}/core/icon_image.cc" -lz -o "${NEVO_ICON_TOOL}"
  DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tools/make_icon.cc"
          "${CMAKE_CURRENT_SOURCE_DIR}/core/icon_image.cc" "${CMAKE_CURRENT_SOURCE_DIR}/core/icon.h"
  COMMENT "Icon tool for the build machine")
add_custom_command(OUTPUT "${NEVO_ICON_FILE}"
  COMMAND "${NEVO_ICON_TOOL}" "${NEVO_ICON_FILE}"
  DEPENDS "${NEVO_ICON_TOOL}"
  COMMENT "Icon group nevo.ico")
# Made once, before any executable that takes it: each of them would
# otherwise run the tool's rules itself, and two at once collide.
add_custom_target(nevo_icon DEPENDS "${NEVO_ICON_FILE}")

# Version resource numbers: the version's three numbers and 0; a development
# build is 0.0.0.0.
if(NEVO_VERSION STREQUAL "dev")
  set(NEVO_RC_VERSION_COMMAS "0,0,0,0")
else()
  string(REPLACE "." "," NEVO_RC_VERSION_COMMAS "${NEVO_VERSION}")
  string(APPEND NEVO_RC_VERSION_COMMAS ",0")
endif()
set(NEVO_MANIFEST_FILE "${CMAKE_CURRENT_SOURCE_DIR}/windows/nevo.manifest")
configure_file(windows/nevo.rc.in "${CMAKE_CURRENT_BINARY_DIR}/nevo.rc" @ONLY)
set_source_files_properties("${CMAKE_CURRENT_BINARY_DIR}/nevo.rc" PROPERTIES
  OBJECT_DEPENDS "${NEVO_ICON_FILE};${NEVO_MANIFEST_FILE}")

if(NEVO_PLATFORM_PRESENT)
  add_library(nevo_platform STATIC ${NEVO_PLATFORM_PRESENT})
  target_link_libraries(nevo_platform PUBLIC nevo_core ${NEVO_WINDOWS_PLATFORM_LIBS})
endif()
if(NEVO_PLATFORM_PRESENT AND EXISTS "${NEVO_WINDOWS_MAIN}")
  # A window program (no console) with a UTF-16 entry point.
  add_executable(Nevo WIN32 "${NEVO_WINDOWS_MAIN}" "${CMAKE_CURRENT_BINARY_DIR}/build_config.cc"
    "${CMAKE_CURRENT_BINARY_DIR}/nevo.rc")
  target_link_libraries(Nevo PRIVATE nevo_platform nevo_core nevo_web_files)
  target_link_options(Nevo PRIVATE -municode)
  add_dependencies(Nevo nevo_icon)
  if(NOT NEVO_TEST_NEXT_VERSION STREQUAL "")
    add_executable(NevoNext WIN32 "${NEVO_WINDOWS_MAIN}"
      "${CMAKE_CURRENT_BINARY_DIR}/build_config_next.cc" "${CMAKE_CURRENT_BINARY_DIR}/nevo.rc")
    target_link_libraries(NevoNext PRIVATE nevo_platform nevo_core nevo_web_files)
    target_link_options(NevoNext PRIVATE -municode)
    add_dependencies(NevoNext nevo_icon)
  endif()
endif()

# GoogleTest, built from Debian's source with the cross compiler.
set(NEVO_GTEST_SOURCE "/usr/src/googletest" CACHE PATH "GoogleTest's source (Debian package googletest)")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${NEVO_GTEST_SOURCE}" "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)

# The core's tests that run on Windows, their POSIX-only cases left out where
# they stand (permission bits, named pipes and symbolic links, preloads that
# slow or kill a process). The others are Linux's own: desktop entries and the
# GTK window, libpng as the icon's second decoder, and the TLS update server
# built on OpenSSL; installation, removal and the update of Nevo.exe are
# tested from outside under Wine instead (tests/win-e2e).
set(NEVO_WINDOWS_TESTS
  bindings_test.cc dialog_test.cc files_test.cc origin_test.cc path_test.cc portable_core_test.cc
  print_test.cc private_folder_test.cc server_test.cc startup_test.cc update_test.cc)
list(TRANSFORM NEVO_WINDOWS_TESTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/tests/")
# The tests take the settings of a development build whatever Nevo.exe is
# built as, the same settings their Linux build has, so that one versioned
# build serves both these and the black-box tests of Nevo.exe.
set(NEVO_TESTS_CONFIG "${CMAKE_CURRENT_BINARY_DIR}/build_config_tests.cc")
file(READ "${CMAKE_CURRENT_SOURCE_DIR}/build_config.cc.in" NEVO_CONFIG_TEMPLATE)
string(REPLACE "@NEVO_BUILD_VERSION@" "dev" NEVO_CONFIG_TEMPLATE "${NEVO_CONFIG_TEMPLATE}")
string(REPLACE "@NEVO_UPDATE_HOST@" "" NEVO_CONFIG_TEMPLATE "${NEVO_CONFIG_TEMPLATE}")
string(REPLACE "@NEVO_UPDATE_PUBLIC_KEY@" "" NEVO_CONFIG_TEMPLATE "${NEVO_CONFIG_TEMPLATE}")
string(REPLACE "@NEVO_UPDATE_TEST_ENV_VALUE@" "false" NEVO_CONFIG_TEMPLATE "${NEVO_CONFIG_TEMPLATE}")
file(CONFIGURE OUTPUT "${NEVO_TESTS_CONFIG}" CONTENT "${NEVO_CONFIG_TEMPLATE}")
enable_testing()
add_executable(nevo_tests ${NEVO_WINDOWS_TESTS}
  "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/fake_platform.cc" "${NEVO_TESTS_CONFIG}")
target_link_libraries(nevo_tests PRIVATE nevo_core gtest gtest_main)
# The layer defines the platform's shared defaults that the fake platform keeps.
if(TARGET nevo_platform)
  target_link_libraries(nevo_tests PRIVATE nevo_platform)
endif()
# A program that runs until it is ended, whose file the update tests swap.
add_executable(nevo_running_program "${CMAKE_CURRENT_SOURCE_DIR}/tests/support/running_program.cpp")
target_link_options(nevo_running_program PRIVATE -static)
add_dependencies(nevo_tests nevo_running_program)
# Wine shows the build machine's root as drive Z.
target_compile_definitions(nevo_tests PRIVATE "NEVO_REFDATA=\"Z:${NEVO_REFDATA_DIR}\""
  "NEVO_RUNNING_PROGRAM=\"Z:$<TARGET_FILE:nevo_running_program>\"")

# One Wine process runs them all (a start of Wine takes about a second), in a
# Wine folder of this build's own.
set(NEVO_WINEPREFIX "${CMAKE_CURRENT_BINARY_DIR}/wineprefix" CACHE PATH "Wine folder of the tests")
add_test(NAME WindowsCoreTests COMMAND nevo_tests --gtest_brief=1)
set_tests_properties(WindowsCoreTests PROPERTIES TIMEOUT 900
  ENVIRONMENT "WINEPREFIX=${NEVO_WINEPREFIX};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
