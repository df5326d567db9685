# Compile and link settings shared by the program and the empty process it is benchmarked against,
# so that the two differ only in their code.
function(allowance_target target)
    target_compile_features(${target} PRIVATE cxx_std_17)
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
        target_link_options(${target} PRIVATE -static)
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        # The program uses nothing of libstdc++, so it need not be loaded at start-up.
        target_link_options(${target} PRIVATE LINKER:--as-needed)
    endif()
endfunction()
