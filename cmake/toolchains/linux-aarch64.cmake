# Cross-compiles for 64-bit ARM Linux against musl (Debian's musl-dev:arm64) with Debian's
# g++-aarch64-linux-gnu, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(compiler_package g++-aarch64-linux-gnu)
set(oldest_processor "ARMv8-A (Cortex-A53)")
set(machine "ELFCLASS64 ELFDATA2LSB EM_AARCH64")
set(max_bytes 98304)
set(debian_packages g++-aarch64-linux-gnu musl-dev:arm64 qemu-user-static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -cpu cortex-a53)
set(debian_arch arm64)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
