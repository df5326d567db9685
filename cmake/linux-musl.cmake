# The part of the musl toolchain files that all share: static programs linked against musl
# (Debian's musl-dev) rather than glibc, by a g++ that was built for glibc. The file that includes
# this one sets CMAKE_SYSTEM_PROCESSOR, CMAKE_CXX_COMPILER, CMAKE_CROSSCOMPILING_EMULATOR (qemu as
# the oldest processor that the program is for: the static qemu, which starts a program in half
# the processor time of the shared one, with nothing to link first), what every release target's
# toolchain file states (compiler.cmake), and
#   elf_attributes    optional: where qemu has no model of that processor, what `readelf -A` must
#                     say of the program's architecture, every such line;
#   lacks_registers   optional: where qemu's model has registers that the processor lacks, those
#                     registers, which no instruction of the program may name;
#   lacks_mnemonics   optional: the instructions of that kind that name none of those registers,
#                     which the program may not hold either;
#   debian_arch       the Debian architecture of its musl-dev: armhf;
#   musl_cxx_flags    optional: the flags, a list, that the compiler must be told to build for
#                     musl's ABI.
# musl's folders are the ones that its musl-dev installed, as dpkg lists them.
set(CMAKE_SYSTEM_NAME Linux)
if(ALLOWANCE_FACTS_ONLY)
    return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/compiler.cmake")
execute_process(COMMAND dpkg-query -L "musl-dev:${debian_arch}" OUTPUT_VARIABLE musl_files
    ERROR_QUIET RESULT_VARIABLE status)
string(REGEX MATCH "\n(/usr/lib/[^\n]+)/rcrt1\.o\n" found "\n${musl_files}")
set(musl_lib "${CMAKE_MATCH_1}")
string(REGEX MATCH "\n(/usr/include/[^\n/]+)/stdio\.h\n" found "\n${musl_files}")
set(musl_include "${CMAKE_MATCH_1}")
if(NOT status EQUAL 0 OR NOT musl_lib OR NOT musl_include)
    message(FATAL_ERROR "musl for ${CMAKE_SYSTEM_PROCESSOR} is not installed "
        "(Debian: musl-dev:${debian_arch})")
endif()

# The headers: libstdc++'s first, so that their #include_next of a C header finds musl's, then
# musl's, then the compiler's own (stddef.h, stdarg.h); glibc's never. The compiler lists its
# search path when asked; the C++ folders are the ones before its own.
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -x c++ -E -v -o /dev/null /dev/null
    ERROR_VARIABLE search RESULT_VARIABLE status)
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" -print-file-name=include
    OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX MATCH "#include <...> search starts here:\n(.*)\nEnd of search list" search
    "${search}")
string(REGEX MATCHALL "[^ \n]+/c\\+\\+/[^ \n]+" cxx_includes "${CMAKE_MATCH_1}")
if(NOT status EQUAL 0 OR NOT cxx_includes OR NOT IS_DIRECTORY "${compiler_include}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} did not say where its headers are")
endif()
set(includes -nostdinc)
foreach(folder IN LISTS cxx_includes musl_include compiler_include)
    list(APPEND includes -isystem "${folder}")
endforeach()
list(JOIN includes " " CMAKE_CXX_FLAGS_INIT)
# libstdc++'s headers were configured for glibc and ask its version; musl is no glibc. What the
# program uses of them is templates and inline code, which ask nothing more of the C library.
list(JOIN musl_cxx_flags " " flags)
string(APPEND CMAKE_CXX_FLAGS_INIT " '-D__GLIBC_PREREQ(major,minor)=0' ${flags}")
# Headers of the wrong C library would build and even pass, by luck; glibc's, and only glibc's,
# define __GLIBC__.
separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS_INIT}")
execute_process(COMMAND "${CMAKE_CXX_COMPILER}" ${flags} -x c++ -E -dM -include cstdio
    -o - /dev/null OUTPUT_VARIABLE macros RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR macros MATCHES "#define __GLIBC__ ")
    message(FATAL_ERROR "the C headers that ${CMAKE_CXX_COMPILER} finds are not musl's")
endif()

# The start files and libc.a: -B makes the driver take musl's rcrt1.o, crti.o and crtn.o before
# glibc's, and the compiler's own crtbeginS.o and crtendS.o, which belong to no C library. No
# libstdc++, which Debian has only for glibc: whatever needs it fails to link.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-B${musl_lib}/ -nodefaultlibs")
# The C library, and libgcc for what the compiler leaves to it, after all that needs them: in the
# link rule itself, so that the compiler's own checks link as the program does.
set(CMAKE_CXX_LINK_EXECUTABLE "<CMAKE_CXX_COMPILER> <FLAGS> <CMAKE_CXX_LINK_FLAGS> <LINK_FLAGS> \
<OBJECTS> -o <TARGET> <LINK_LIBRARIES> -Wl,--start-group -lc -lgcc -Wl,--end-group")
