# The facts of the release targets, as their toolchain files state them, evaluated by CMake alone:
# every other reader takes them as JSON, an object of lists of words, from here.
#   cmake -P cmake/TargetFacts.cmake    prints {"TARGET": {"FACT": [words], ...}, ...}, one
#                                       target for each cmake/toolchains/TARGET.cmake
# A release build includes it too, and writes its own target's facts into made.json. What each
# fact means is at the top of cmake/compiler.cmake and cmake/linux-musl.cmake.
set(ALLOWANCE_TARGET_FACTS CMAKE_SYSTEM_NAME CMAKE_SYSTEM_PROCESSOR CMAKE_CXX_COMPILER
    compiler_package oldest_processor machine max_bytes debian_packages
    CMAKE_CROSSCOMPILING_EMULATOR debian_arch elf_attributes lacks_registers lacks_mnemonics
    musl_cxx_flags)

include("${CMAKE_CURRENT_LIST_DIR}/Json.cmake")

# The facts that the variables in scope state, those that are set.
function(allowance_target_facts out)
    set(facts "{}")
    foreach(fact IN LISTS ALLOWANCE_TARGET_FACTS)
        if(DEFINED ${fact})
            json_list(words ${${fact}})
            string(JSON facts SET "${facts}" ${fact} "${words}")
        endif()
    endforeach()
    set(${out} "${facts}" PARENT_SCOPE)
endfunction()

# In a scope of its own, so that no target's facts leak into the next one's.
function(toolchain_facts out toolchain)
    set(ALLOWANCE_FACTS_ONLY ON)
    include("${toolchain}")
    allowance_target_facts(facts)
    set(${out} "${facts}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    file(GLOB toolchains "${CMAKE_CURRENT_LIST_DIR}/toolchains/*.cmake")
    set(all "{}")
    foreach(toolchain IN LISTS toolchains)
        get_filename_component(target "${toolchain}" NAME_WE)
        toolchain_facts(facts "${toolchain}")
        string(JSON all SET "${all}" "${target}" "${facts}")
    endforeach()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${all}" COMMAND_ERROR_IS_FATAL ANY)
endif()
