# Makes the release archive with cpack, and the installer where the target has one, and fails
# unless this very run wrote each, so that a file left in the build folder by an earlier build is
# never checked or shipped in its place.
# Usage: cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DARCHIVE=path [-DINSTALLER=path]
#            [-DEPOCH=seconds] -P ArchiveTest.cmake
# EPOCH, when given, is the SOURCE_DATE_EPOCH that they are made with.
set(made ${ARCHIVE} ${INSTALLER})
file(REMOVE ${made})
if(DEFINED EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
endif()
get_filename_component(folder "${ARCHIVE}" DIRECTORY)
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${folder}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (${status})")
endif()
foreach(path IN LISTS made)
    if(NOT EXISTS "${path}")
        message(FATAL_ERROR "cpack made no ${path}")
    endif()
endforeach()
