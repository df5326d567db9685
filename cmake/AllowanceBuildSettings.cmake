# Compile and link settings shared by the program and the empty process it is benchmarked against,
# so that the two differ only in their code.
option(ALLOWANCE_SHIPPED
    "Build as the release archives ship the program, and make and check the archive among the tests"
    OFF)

# Ninja 1.11 takes an apostrophe in a compiler's dependency file for the end of a path, so that in
# a folder whose path has one, every build would build everything again. There the compiler
# writes no dependency file, and each source depends on its target's headers instead.
string(FIND "${PROJECT_SOURCE_DIR}|${PROJECT_BINARY_DIR}" "'" apostrophe)
if(NOT apostrophe EQUAL -1 AND CMAKE_GENERATOR MATCHES "Ninja")
    set(CMAKE_DEPFILE_FLAGS_CXX "")
    set(ALLOWANCE_HEADERS_BY_HAND ON)
endif()

# Gives `target` the compile and link settings of this build.
function(allowance_build_settings target)
    if(ALLOWANCE_HEADERS_BY_HAND)
        get_target_property(sources ${target} SOURCES)
        get_target_property(folder ${target} SOURCE_DIR)
        set(headers "")
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.hpp$")
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
                list(APPEND headers "${source}")
            endif()
        endforeach()
        list(FILTER sources INCLUDE REGEX "\\.cpp$")
        set_source_files_properties(${sources} PROPERTIES OBJECT_DEPENDS "${headers}")
    endif()
    target_compile_features(${target} PRIVATE cxx_std_${ALLOWANCE_CXX_STANDARD})
    set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wconversion -Wshadow)
        # Nothing throws. Without this, clang's code refers to the C++ exception runtime, which
        # makes the program load libstdc++ at start-up: twelve times the cost of the whole run.
        target_compile_options(${target} PRIVATE -fno-exceptions)
    elseif(MSVC)
        target_compile_options(${target} PRIVATE /W4)
    endif()
    if(MINGW)
        # The GCC runtime is linked in, so that the .exe needs only the DLLs every Windows has.
        # No link time in the header, so that a build of the same sources gives the same bytes.
        # ASLR anywhere in the 64-bit space and DEP, asked for rather than left to the linker's
        # defaults.
        target_link_options(${target} PRIVATE -static LINKER:--no-insert-timestamp
            LINKER:--dynamicbase,--high-entropy-va,--nxcompat)
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        # The program uses nothing of libstdc++, so it need not be loaded at start-up.
        target_link_options(${target} PRIVATE LINKER:--as-needed)
        if(ALLOWANCE_SHIPPED)
            # Needs no loader and no library, so it starts on any Linux, whatever its C library.
            # -static-pie picks the start files; the linker is told as well, since not every
            # driver passes it on (GCC 12's for 32-bit ARM asks for a loader and libc.so). The
            # protections that the archive's tests check are asked for, not left to the linker's
            # defaults, which differ between targets: read-only after relocation, no executable
            # stack, no text relocations.
            set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
            target_link_options(${target} PRIVATE -static-pie
                LINKER:-static,-pie,--no-dynamic-linker,-z,text,-z,relro,-z,noexecstack)
        endif()
    endif()
    if(ALLOWANCE_SHIPPED AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        # Stripped by the linker rather than by `strip` afterwards, which would put the time of
        # stripping into a Windows program's header; and so the tests run the very bytes shipped.
        # The link map names every file whose code the program holds, for its notices.
        target_link_options(${target} PRIVATE -s "LINKER:-Map=$<TARGET_FILE:${target}>.map")
    endif()
endfunction()
