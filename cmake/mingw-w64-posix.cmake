# Cross-builds the Windows services with the mingw-w64 GCC of the "posix" thread model
# (std::thread needs it) and runs the results under Wine:
#   cmake -S host/native/win32 -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-posix.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QD_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QD_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian installs the 64-bit loader beside the "wine" wrapper, which looks for 32-bit Wine first.
find_program(QD_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(QD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QD_WINE})
endif()
