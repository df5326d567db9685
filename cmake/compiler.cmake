# Stops where the toolchain's compiler is not installed, naming it and its Debian package, before
# CMake's own checks fail on it in other words. The file that includes this one sets
# CMAKE_CXX_COMPILER and compiler_package.
find_program(compiler_found "${CMAKE_CXX_COMPILER}" NO_CACHE)
if(NOT compiler_found)
    message(FATAL_ERROR "the compiler ${CMAKE_CXX_COMPILER} is not installed "
        "(Debian: ${compiler_package})")
endif()
