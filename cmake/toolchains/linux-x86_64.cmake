# Builds for x86-64 Linux against musl (Debian's musl-dev:amd64) with the system's g++, and runs
# the results under qemu-user, as on the oldest processor that they are for.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_CXX_COMPILER g++)
set(compiler_package g++)
set(oldest_processor "x86-64 (AMD Opteron)")
set(machine "ELFCLASS64 ELFDATA2LSB EM_X86_64")
set(max_bytes 65536)
set(debian_packages g++ musl-dev:amd64 qemu-user-static)
# qemu's first x86-64, with nothing of later processors.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-x86_64-static -cpu Opteron_G1)
set(debian_arch amd64)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
