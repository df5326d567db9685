# Builds for x86-64 Linux against musl (Debian's musl-dev) with the system's g++.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
include("${CMAKE_CURRENT_LIST_DIR}/linux-musl.cmake")
