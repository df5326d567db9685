# Cross-compiles for 32-bit ARM Linux, ARMv7 with hard float, against musl (Debian's
# musl-dev:armhf) with Debian's g++-arm-linux-gnueabihf, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(compiler_package g++-arm-linux-gnueabihf)
set(oldest_processor "ARMv7-A with VFPv3-D16, without NEON")
set(machine "ELFCLASS32 ELFDATA2LSB EM_ARM")
set(max_bytes 65536)
set(debian_packages g++-arm-linux-gnueabihf musl-dev:armhf qemu-user-static)
# qemu has no ARMv7 without NEON, so what the program says of itself is checked too.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -cpu cortex-a8)
set(elf_attributes "Tag_CPU_arch: v7" "Tag_CPU_arch_profile: Application" "Tag_FP_arch: VFPv3-D16")
set(debian_arch armhf)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
