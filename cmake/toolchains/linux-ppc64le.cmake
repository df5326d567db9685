# Cross-compiles for 64-bit little-endian POWER Linux against musl (Debian's musl-dev:ppc64el)
# with Debian's g++-powerpc64le-linux-gnu, and runs the results under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(CMAKE_CXX_COMPILER powerpc64le-linux-gnu-g++)
set(compiler_package g++-powerpc64le-linux-gnu)
set(oldest_processor "POWER8")
set(machine "ELFCLASS64 ELFDATA2LSB EM_PPC64")
set(max_bytes 98304)
set(debian_packages g++-powerpc64le-linux-gnu musl-dev:ppc64el qemu-user-static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc64le-static -cpu power8)
set(debian_arch ppc64el)
# musl's long double is double here; glibc's, which the compiler was built for, is not.
set(musl_cxx_flags -mlong-double-64)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
