# CPack's package script: packs the staged files into an archive whose bytes depend only on the
# sources. The entries are files only, sorted by name, owned by 0:0, dated by the sources' date
# (release/source_date_epoch.sh) and have mode 0755 or 0644, whoever builds them, with whatever
# umask, time zone or locale.
# GNU tar, gzip and Info-ZIP's zip do this with the flags below; CPack's own archive writer
# cannot order the entries, nor set a zip's times apart from the builder's time zone.
execute_process(COMMAND "${CPACK_ALLOWANCE_SOURCE_DIR}/release/source_date_epoch.sh"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "the archives' date is not known")
endif()

set(name "${CPACK_PACKAGE_FILE_NAME}")
set(work "${CPACK_TOPLEVEL_DIRECTORY}/reproducible")
set(archive "${CPACK_TOPLEVEL_DIRECTORY}/${name}.${CPACK_ALLOWANCE_ARCHIVE_FORMAT}")
file(REMOVE_RECURSE "${work}" "${archive}")
file(MAKE_DIRECTORY "${work}")
file(COPY "${CPACK_TEMPORARY_DIRECTORY}/" DESTINATION "${work}/${name}")

function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${ARGN}")
    endif()
endfunction()

# Programs and folders 0755, everything else 0644.
run(chmod -R u=rwX,go=rX "${name}")
run(find "${name}" -exec touch -h -d "@${epoch}" {} +)
# Files only, in the order of their names: an entry for a folder would reset the owner and mode of
# the folder that it is unpacked over, such as /usr/local/bin.
file(GLOB_RECURSE entries LIST_DIRECTORIES false RELATIVE "${work}" "${work}/${name}/*")
list(SORT entries)
string(REPLACE ";" "\n" entries "${entries}")
file(WRITE "${work}/entries" "${entries}\n")
# The packers that the build states, and so that the record names.
if(CPACK_ALLOWANCE_ARCHIVE_FORMAT STREQUAL "zip" AND CPACK_ALLOWANCE_PACKERS STREQUAL "zip")
    # A zip's times are local times: UTC makes them the same everywhere. -X leaves out the owner.
    run("${CMAKE_COMMAND}" -E env TZ=UTC zip -q -X -9 "${archive}" -@ INPUT_FILE "${work}/entries")
elseif(CPACK_ALLOWANCE_ARCHIVE_FORMAT STREQUAL "tar.gz"
        AND CPACK_ALLOWANCE_PACKERS STREQUAL "tar;gzip")
    run(tar --no-recursion --owner=0 --group=0 --numeric-owner --format=gnu
        -cf "${work}/${name}.tar" -T "${work}/entries")
    # -n leaves the name and time of the tar file out of the gzip header.
    run(gzip -9 -n "${work}/${name}.tar")
    file(RENAME "${work}/${name}.tar.gz" "${archive}")
else()
    message(FATAL_ERROR "no way to make a ${CPACK_ALLOWANCE_ARCHIVE_FORMAT} archive with the "
        "packers ${CPACK_ALLOWANCE_PACKERS}")
endif()
set(CPACK_EXTERNAL_BUILT_PACKAGES "${archive}")
# A Linux target's Debian package, of the same staged files, and so of the same program.
if(CPACK_ALLOWANCE_DEB)
    set(deb "${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_ALLOWANCE_DEB}")
    file(REMOVE "${deb}")
    run("${CMAKE_COMMAND}" -E chdir "${CPACK_ALLOWANCE_SOURCE_DIR}"
        "${CPACK_ALLOWANCE_PYTHON}" -m build_aux.debian_package
        "--staged=${work}/${name}" "--made=${CPACK_ALLOWANCE_MADE}"
        "--copyright=${CPACK_ALLOWANCE_COPYRIGHT}" "--epoch=${epoch}" "${deb}")
    list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${deb}")
endif()
if(CPACK_ALLOWANCE_INSTALLER_PACKERS)
    include("${CPACK_ALLOWANCE_SOURCE_DIR}/cmake/CPackInstallerWriter.cmake")
    list(APPEND CPACK_EXTERNAL_BUILT_PACKAGES "${installer}")
endif()
