# Cross-compiles for 32-bit x86 Linux against musl (Debian's musl-dev:i386) with Debian's
# g++-i686-linux-gnu, and runs the results under qemu-user, also where the kernel could run them.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(compiler_package g++-i686-linux-gnu)
set(oldest_processor "i686 (Pentium Pro)")
set(machine "ELFCLASS32 ELFDATA2LSB EM_386")
set(max_bytes 65536)
set(debian_packages g++-i686-linux-gnu musl-dev:i386 qemu-user-static)
# qemu has no Pentium Pro: the Pentium II is the same P6 with MMX, and qemu runs MMX's
# instructions whatever -cpu says. So the program may hold none of them: every one names an MMX
# register but emms, which names none.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-i386-static -cpu pentium2)
set(lacks_registers mm0 mm1 mm2 mm3 mm4 mm5 mm6 mm7)
set(lacks_mnemonics emms)
set(debian_arch i386)
include("${CMAKE_CURRENT_LIST_DIR}/../linux-musl.cmake")
