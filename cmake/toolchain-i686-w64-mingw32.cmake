# Cross build for 32-bit Windows with Debian's mingw-w64. The -posix compilers, because
# GoogleTest needs std::thread and std::mutex, which the -win32 ones lack.
#
#   cmake --preset windows
#   cmake -S . -B DIR -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
#
# Test programs run under wine, in a wine prefix of their own inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(GZFMT_MINGW_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${GZFMT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${GZFMT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${GZFMT_MINGW_TRIPLE}-windres)

# Headers and libraries of the target only (zlib from libz-mingw-w64-dev lives here);
# programs are the build machine's.
set(CMAKE_FIND_ROOT_PATH /usr/${GZFMT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# How CTest and test discovery start a Windows program: wine-run, with the build
# folder's own prefix, which it creates on first use. The windows preset names the same.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(GZFMT_WINE wine)
  if(GZFMT_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
      ${CMAKE_CURRENT_LIST_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
  endif()
endif()
