# Makes the release archive with cpack and fails unless this very run wrote it, so that an archive
# left in the build folder by an earlier build is never checked or shipped in its place.
# Usage: cmake -DCPACK=cpack -DCONFIG=CPackConfig.cmake -DARCHIVE=path [-DEPOCH=seconds]
#            -P ArchiveTest.cmake
# EPOCH, when given, is the SOURCE_DATE_EPOCH that the archive is made with.
file(REMOVE "${ARCHIVE}")
if(DEFINED EPOCH)
    set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
endif()
get_filename_component(folder "${ARCHIVE}" DIRECTORY)
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${folder}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cpack failed (${status})")
endif()
if(NOT EXISTS "${ARCHIVE}")
    message(FATAL_ERROR "cpack made no ${ARCHIVE}")
endif()
