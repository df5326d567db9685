# Stops where the toolchain's compiler is not installed, naming it and its Debian package, before
# CMake's own checks fail on it in other words. The toolchain file of a release target, which
# includes this one, states every fact of the target that the system does not know:
#   CMAKE_CXX_COMPILER and compiler_package, its Debian package: g++-arm-linux-gnueabihf;
#   oldest_processor  the oldest processor that the program is for, in the words of the README's
#                     list of archives;
#   CMAKE_CROSSCOMPILING_EMULATOR, told that processor where it can be;
#   machine           the machine that the program is for, in the words of <elf.h> or <winnt.h>:
#                     "ELFCLASS64 ELFDATA2MSB EM_S390", "PE32+ IMAGE_FILE_MACHINE_AMD64";
#   max_bytes         the most that the program may weigh;
#   debian_packages   the Debian packages that build and test it, beside those of every target
#                     (cmake/presets/common.json); cmake/presets/generate.py puts them in its
#                     preset.
# Where only the facts are asked for (cmake/TargetFacts.cmake), nothing is looked for.
if(ALLOWANCE_FACTS_ONLY)
    return()
endif()
# Found as CMake would find it, before a missing tool stops the configure: else CMake goes on to
# say that it found no build program, which is not what is missing.
if(CMAKE_GENERATOR MATCHES "Ninja" AND NOT CMAKE_MAKE_PROGRAM)
    find_program(CMAKE_MAKE_PROGRAM NAMES ninja-build ninja)
endif()
find_program(compiler_found "${CMAKE_CXX_COMPILER}" NO_CACHE)
if(NOT compiler_found)
    message(FATAL_ERROR "the compiler ${CMAKE_CXX_COMPILER} is not installed "
        "(Debian: ${compiler_package})")
endif()
