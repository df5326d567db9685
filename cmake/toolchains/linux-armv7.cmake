# Cross-compiles for 32-bit ARM Linux, ARMv7 with hard float, against musl (Debian's
# musl-dev:armhf) with Debian's g++-arm-linux-gnueabihf, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR armv7)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(musl_triple arm-linux-musleabihf)
set(debian_arch armhf)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
