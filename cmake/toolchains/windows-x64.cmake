# Cross-compiles for 64-bit Windows with mingw-w64 and runs the results under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# The compiler of the win32 thread model by its own name, not by the name whose alternative the
# system chooses: the posix one's program has other bytes.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-win32)
set(compiler_package g++-mingw-w64-x86-64-win32)
set(oldest_processor "x86-64 (AMD Opteron)")
set(machine "PE32+ IMAGE_FILE_MACHINE_AMD64")
set(max_bytes 49152)
set(debian_packages g++-mingw-w64-x86-64-win32 wine wine64 zip wixl msitools faketime liblnk-utils)
include("${CMAKE_CURRENT_LIST_DIR}/../compiler.cmake")
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The wine prefix lives in the build folder, so that tests never touch the user's own.
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${CMAKE_CURRENT_LIST_DIR}/../../build_aux/wine.sh;${CMAKE_BINARY_DIR}/wine")
