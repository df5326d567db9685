# Builds for x86-64 Linux against musl (Debian's musl-dev:amd64) with the system's g++.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
set(musl_triple x86_64-linux-musl)
set(debian_arch amd64)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
