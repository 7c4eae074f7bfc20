# Cross build of the Windows program with Debian's MinGW-w64 compilers. The
# posix thread model is the one whose std::thread and std::mutex work.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NEVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NEVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NEVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${NEVO_MINGW_PREFIX}-windres)

# Libraries and headers only from the cross tree, never the build machine's
# own /usr/include or /usr/lib; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${NEVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables are run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
