# The cross build for Windows with Debian's mingw-w64, shared by the
# toolchain files, which set PYRANA_MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR
# first. The -posix compilers carry the winpthreads threading model that
# std::thread and std::mutex need (the -win32 ones have no std::thread in
# GCC 12).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${PYRANA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PYRANA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PYRANA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PYRANA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
