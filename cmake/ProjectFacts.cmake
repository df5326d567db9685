# The facts of the project that more than its build reads, stated once: CMakeLists.txt and the
# build take them from here, and every other reader from
#   cmake -P cmake/ProjectFacts.cmake   which prints them as one JSON object.
set(ALLOWANCE_NAME allowance)
set(ALLOWANCE_VERSION 1.0.0)
set(ALLOWANCE_DESCRIPTION
    "Asks for the number of children and prints the family's total allowance")
# The oldest CMake, C++ and Python that build and test it; CMakePresets.json's files state the
# CMake too, in their own form.
set(ALLOWANCE_CMAKE_MINIMUM 3.25)
set(ALLOWANCE_CXX_STANDARD 17)
set(ALLOWANCE_PYTHON_MINIMUM 3.9)

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    include("${CMAKE_CURRENT_LIST_DIR}/Json.cmake")
    set(facts "{}")
    foreach(fact IN ITEMS name version description cmake_minimum cxx_standard python_minimum)
        string(TOUPPER "ALLOWANCE_${fact}" variable)
        json_text(value "${${variable}}")
        string(JSON facts SET "${facts}" ${fact} "${value}")
    endforeach()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${facts}" COMMAND_ERROR_IS_FATAL ANY)
endif()
