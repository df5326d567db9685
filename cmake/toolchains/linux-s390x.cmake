# Cross-compiles for 64-bit IBM Z Linux, which is big-endian, against musl (Debian's
# musl-dev:s390x) with Debian's g++-s390x-linux-gnu, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(compiler_package g++-s390x-linux-gnu)
set(oldest_processor "z196")
set(machine "ELFCLASS64 ELFDATA2MSB EM_S390")
set(max_bytes 65536)
set(debian_packages g++-s390x-linux-gnu musl-dev:s390x qemu-user-static)
# qemu's z196 without the facilities that qemu cannot emulate, which nothing here uses.
string(JOIN "," qemu_cpu z196-base msa=off dateh2=off cmpsceh=off pfpo=off dfphp=off dfp=off
    emon=off parseh=off hfpue=off hfpm=off nonqks=off csske=off asnlxr=off tods=off)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x-static -cpu ${qemu_cpu})
set(debian_arch s390x)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
