# Cross-compiles for 64-bit IBM Z Linux, which is big-endian, against musl (Debian's
# musl-dev:s390x) with Debian's g++-s390x-linux-gnu, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)
set(musl_triple s390x-linux-musl)
set(debian_arch s390x)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
