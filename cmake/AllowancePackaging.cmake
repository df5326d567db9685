# What is installed, and, in a release build, the archives that CPack makes of it.
include(GNUInstallDirs)

if(WIN32)
    # Windows users get a README.txt of their own, in their idiom: no manual page, no shell.
    configure_file(doc/README.txt.in README.txt @ONLY NEWLINE_STYLE CRLF)
    configure_file(NEWS NEWS.txt @ONLY NEWLINE_STYLE CRLF)
    install(FILES "${PROJECT_BINARY_DIR}/README.txt" "${PROJECT_BINARY_DIR}/NEWS.txt" DESTINATION .)
    set(ALLOWANCE_DOC_DIR .)
    set(ALLOWANCE_NOTICES NOTICES.txt)
    set(ALLOWANCE_ARCHIVE_FORMAT zip)
else()
    # What the page says of the C library is this build's own: a program built with it, and run
    # as the tests run the program, tells how it words EIO and how much of a pipe it takes.
    # Built as the program is: without exceptions, which musl's ARM toolchain has no unwinder for,
    # and in a release, static.
    set(static "")
    if(ALLOWANCE_SHIPPED)
        set(static LINK_OPTIONS -static)
    endif()
    try_run(ALLOWANCE_C_LIBRARY_RUN ALLOWANCE_C_LIBRARY_BUILT "${PROJECT_BINARY_DIR}/c_library"
        "${PROJECT_SOURCE_DIR}/build_aux/c_library.cpp"
        COMPILE_DEFINITIONS -fno-exceptions ${static}
        COMPILE_OUTPUT_VARIABLE built RUN_OUTPUT_VARIABLE said)
    if(NOT ALLOWANCE_C_LIBRARY_BUILT OR NOT ALLOWANCE_C_LIBRARY_RUN EQUAL 0
            OR NOT said MATCHES "^([^\n]+)\n([0-9]+)\n$")
        message(FATAL_ERROR "build_aux/c_library.cpp did not build or run: ${built}${said}")
    endif()
    set(ALLOWANCE_MANUAL_FACTS "-DIO_ERROR=${CMAKE_MATCH_1}" "-DPIPE_BYTES=${CMAKE_MATCH_2}")
    # The manual page is the one source of the rest of the user's documentation; the README is
    # its text, which mandoc renders. The page carries the date of the last commit, so it is
    # written again when HEAD moves, which git's log of HEAD records; a tree without history
    # takes the date from release/commit.txt.
    set(dated_by "${PROJECT_SOURCE_DIR}/release/commit.txt")
    if(EXISTS "${PROJECT_SOURCE_DIR}/.git")
        execute_process(COMMAND git rev-parse --path-format=absolute --git-path HEAD
                --git-path logs/HEAD
            WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}" OUTPUT_VARIABLE dated_by
            OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(REPLACE "\n" ";" dated_by "${dated_by}")
        list(FILTER dated_by INCLUDE REGEX ".")
        foreach(path IN LISTS dated_by)
            # A file of the rule that is gone stops the build; git may keep no log of HEAD.
            if(NOT EXISTS "${path}")
                list(REMOVE_ITEM dated_by "${path}")
            endif()
        endforeach()
    endif()
    add_custom_command(OUTPUT allowance.1
        COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}"
            "-DINPUT=${PROJECT_SOURCE_DIR}/doc/allowance.1.in"
            "-DOUTPUT=${PROJECT_BINARY_DIR}/allowance.1" "-DSHIPPED=${ALLOWANCE_SHIPPED}"
            "-DOS=${PROJECT_NAME} ${PROJECT_VERSION}"
            ${ALLOWANCE_MANUAL_FACTS} -P "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
        DEPENDS "${PROJECT_SOURCE_DIR}/doc/allowance.1.in"
            "${PROJECT_SOURCE_DIR}/cmake/ManualPage.cmake"
            "${PROJECT_SOURCE_DIR}/release/source_date_epoch.sh" ${dated_by}
        COMMENT "Writing the manual page" VERBATIM)
    add_custom_target(manual_page ALL DEPENDS allowance.1)
    # How the README is rendered, by the build or, where mandoc comes only later, by the install:
    # what follows the path of mandoc.
    set(render_readme "-DPAGE=${PROJECT_BINARY_DIR}/allowance.1"
        "-DOUTPUT=${PROJECT_BINARY_DIR}/README"
        -P "${PROJECT_SOURCE_DIR}/cmake/ManualAsText.cmake")
    find_program(MANDOC_EXECUTABLE mandoc)
    if(NOT MANDOC_EXECUTABLE)
        if(ALLOWANCE_SHIPPED)
            # A release build makes its archive and checks it among its tests.
            message(FATAL_ERROR "mandoc is needed to render the README of the release archive")
        endif()
        # The program builds, runs and passes its tests without it; only installing needs the
        # README, which the install renders if mandoc has come since. This rule is the first of
        # all, so that an install without it stops before it copies anything rather than leave
        # half an install behind.
        message(STATUS "mandoc was not found: installing will stop until it is")
        list(TRANSFORM render_readme PREPEND "\"" OUTPUT_VARIABLE quoted)
        list(TRANSFORM quoted APPEND "\"")
        list(JOIN quoted " " quoted)
        install(CODE "
            find_program(mandoc mandoc)
            if(NOT mandoc)
                message(FATAL_ERROR \"mandoc is needed to render the README: install it, then run \"
                    \"this install again\")
            endif()
            execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DMANDOC=\${mandoc}\" ${quoted}
                COMMAND_ERROR_IS_FATAL ANY)
            file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\" TYPE FILE
                FILES \"${PROJECT_BINARY_DIR}/README\")")
    else()
        add_custom_command(OUTPUT README
            COMMAND "${CMAKE_COMMAND}" "-DMANDOC=${MANDOC_EXECUTABLE}" ${render_readme}
            DEPENDS "${PROJECT_BINARY_DIR}/allowance.1" "${PROJECT_SOURCE_DIR}/cmake/ManualAsText.cmake"
            COMMENT "Rendering the manual page as README" VERBATIM)
        add_custom_target(readme ALL DEPENDS README)
        install(FILES "${PROJECT_BINARY_DIR}/README" DESTINATION "${CMAKE_INSTALL_DOCDIR}")
    endif()
    install(FILES "${PROJECT_BINARY_DIR}/allowance.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
    install(FILES NEWS DESTINATION "${CMAKE_INSTALL_DOCDIR}")
    set(ALLOWANCE_DOC_DIR "${CMAKE_INSTALL_DOCDIR}")
    set(ALLOWANCE_NOTICES NOTICES)
    set(ALLOWANCE_ARCHIVE_FORMAT tar.gz)
endif()

# Only a release build makes archives, so that no other build's program goes out under a release
# archive's name.
if(NOT ALLOWANCE_SHIPPED)
    # Nor from what an earlier configuration of this folder left.
    file(REMOVE "${PROJECT_BINARY_DIR}/CPackConfig.cmake" "${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake"
        "${PROJECT_BINARY_DIR}/made.json")
    return()
endif()
# A release target's preset gives its name, and its toolchain file the machine that its program is
# for and the most that the program may weigh; the archive is named after the target, and its
# tests check the rest.
set(ALLOWANCE_TARGET "" CACHE STRING "The release target: the last part of its archive's name")
if(ALLOWANCE_TARGET STREQUAL "")
    message(FATAL_ERROR "A release build needs ALLOWANCE_TARGET, which its preset sets")
endif()
foreach(setting IN ITEMS machine max_bytes)
    if("${${setting}}" STREQUAL "")
        message(FATAL_ERROR "A release build needs its toolchain file to set ${setting}")
    endif()
endforeach()
# The notices of the code of others that the program holds, found from its link, and what the
# release's record of its build says of this archive: those packages, and the tools that made it.
find_package(Python3 ${ALLOWANCE_PYTHON_MINIMUM} REQUIRED COMPONENTS Interpreter)
# Who makes the release: the one statement of the maintainer that the release names, in Debian's
# form "Name <address>". Whoever makes a release gives their own, in the environment variable
# ALLOWANCE_MAINTAINER, which the release targets' presets pass (or -DALLOWANCE_MAINTAINER=...).
# The project has no address yet, and its default says so: a domain that can never be reached
# (.invalid), of two labels, as lintian asks. Publishers take the name before the address.
set(ALLOWANCE_MAINTAINER "" CACHE STRING
    "The maintainer that the release names, as \"Name <address>\"; empty: no address yet")
if(ALLOWANCE_MAINTAINER STREQUAL "")
    set(ALLOWANCE_MAINTAINER "allowance developers <maintainer@no-address-yet.invalid>")
endif()
string(REGEX REPLACE " *<[^>]*>$" "" ALLOWANCE_PUBLISHER "${ALLOWANCE_MAINTAINER}")
# The tools that made the archive's bytes, the one statement of them: the programs that pack it,
# which CPackArchiveWriter.cmake runs, and the build's own, named by their cache variables.
# release_check.py reads both from CPackConfig.cmake, and the values from the cache.
set(ALLOWANCE_TOOL_VARIABLES CMAKE_CXX_COMPILER CMAKE_LINKER CMAKE_COMMAND CMAKE_MAKE_PROGRAM)
if(WIN32)
    list(APPEND ALLOWANCE_TOOL_VARIABLES CMAKE_RC_COMPILER)
    set(ALLOWANCE_PACKERS zip)
    # The installer's, which cmake/CPackInstallerWriter.cmake runs: faketime gives wixl the
    # sources' date, which it would take from the clock for the summary information.
    set(ALLOWANCE_INSTALLER_PACKERS wixl msibuild faketime)
    # In Windows's idiom: Notepad's line ends, and its mark of UTF-8.
    set(notices_form --crlf --bom)
else()
    list(APPEND ALLOWANCE_TOOL_VARIABLES MANDOC_EXECUTABLE)
    set(ALLOWANCE_PACKERS tar gzip)
    # The Debian package of the same files, beside the archive, named for the target's Debian
    # architecture (release/file_names.py names it); gzip compresses its manual page and changelog.
    set(ALLOWANCE_DEB_PACKERS dpkg-deb gzip)
    execute_process(COMMAND "${Python3_EXECUTABLE}" -m release.file_names
        deb "${PROJECT_VERSION}" "${debian_arch}" WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
        OUTPUT_VARIABLE deb_name OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(ALLOWANCE_DEB "${PROJECT_BINARY_DIR}/${deb_name}")
    set(debian_copyright "${PROJECT_BINARY_DIR}/copyright")
    set(notices_form --copyright=${debian_copyright} "--maintainer=${ALLOWANCE_MAINTAINER}")
endif()
set(tools ${ALLOWANCE_PACKERS} ${ALLOWANCE_DEB_PACKERS} ${ALLOWANCE_INSTALLER_PACKERS})
list(REMOVE_DUPLICATES tools)
foreach(variable IN LISTS ALLOWANCE_TOOL_VARIABLES)
    list(APPEND tools "${${variable}}")
endforeach()
list(TRANSFORM tools PREPEND "--tool=")
add_custom_command(OUTPUT "${ALLOWANCE_NOTICES}" components.json ${debian_copyright}
    COMMAND "${Python3_EXECUTABLE}" -m build_aux.notices
        "--map=$<TARGET_FILE:allowance>.map" "--own=${PROJECT_BINARY_DIR}"
        "--notices=${PROJECT_BINARY_DIR}/${ALLOWANCE_NOTICES}" ${notices_form}
        "--components=${PROJECT_BINARY_DIR}/components.json" ${tools}
    DEPENDS allowance "${PROJECT_SOURCE_DIR}/build_aux/notices.py"
        "${PROJECT_SOURCE_DIR}/build_aux/debian_files.py"
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    COMMENT "Writing the notices of the code that the program holds" VERBATIM)
add_custom_target(notices ALL DEPENDS "${ALLOWANCE_NOTICES}")
install(FILES "${PROJECT_BINARY_DIR}/${ALLOWANCE_NOTICES}" DESTINATION "${ALLOWANCE_DOC_DIR}")

set(CPACK_PACKAGE_VENDOR "${ALLOWANCE_PUBLISHER}")
set(CPACK_SYSTEM_NAME "${ALLOWANCE_TARGET}")
set(CPACK_PACKAGE_FILE_NAME "${PROJECT_NAME}-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME}")
# CPack stages the files and CPackArchiveWriter.cmake packs them: CPack's own archives follow the
# order in which the file system lists a folder, and their zip entries the builder's time zone.
set(CPACK_GENERATOR External)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT "${PROJECT_SOURCE_DIR}/cmake/CPackArchiveWriter.cmake")
set(CPACK_ALLOWANCE_ARCHIVE_FORMAT "${ALLOWANCE_ARCHIVE_FORMAT}")
set(CPACK_ALLOWANCE_PACKERS "${ALLOWANCE_PACKERS}")
set(CPACK_ALLOWANCE_TOOL_VARIABLES "${ALLOWANCE_TOOL_VARIABLES}")
set(CPACK_ALLOWANCE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
if(NOT WIN32)
    get_filename_component(CPACK_ALLOWANCE_DEB "${ALLOWANCE_DEB}" NAME)
    set(CPACK_ALLOWANCE_PYTHON "${Python3_EXECUTABLE}")
    set(CPACK_ALLOWANCE_MADE "${PROJECT_BINARY_DIR}/made.json")
    set(CPACK_ALLOWANCE_COPYRIGHT "${debian_copyright}")
endif()
# Where `cpack` leaves the archive in the build folder: the one statement of its name.
set(ALLOWANCE_ARCHIVE
    "${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.${ALLOWANCE_ARCHIVE_FORMAT}")
# The folder that it unpacks into, before CPack's module sets the variable for its own use.
set(archive_top "${CPACK_PACKAGE_FILE_NAME}")
set(CPACK_ALLOWANCE_INSTALLER_PACKERS "${ALLOWANCE_INSTALLER_PACKERS}")
if(WIN32)
    # The Windows installer, made by the same run of cpack from the same staged files as the zip.
    set(ALLOWANCE_INSTALLER "${PROJECT_BINARY_DIR}/${CPACK_PACKAGE_FILE_NAME}.msi")
    # The one statement of the installer's UpgradeCode, by which Windows knows every version of
    # the program as one: it never changes.
    set(CPACK_ALLOWANCE_UPGRADE_CODE 5A3C2E4B-8D1F-4C6A-9B2E-7F0D1A6C3E58)
endif()
include(CPack)

# What this build makes and what made it, in one file that the scripts which release, check and
# measure a build read (release/made.py), rather than work any of it out again.
include(TargetFacts)
set(made "{}")
json_text(value "${ALLOWANCE_TARGET}")
string(JSON made SET "${made}" target "${value}")
json_text(value "${PROJECT_VERSION}")
string(JSON made SET "${made}" version "${value}")
json_text(value "${ALLOWANCE_MAINTAINER}")
string(JSON made SET "${made}" maintainer "${value}")
json_text(value "${ALLOWANCE_PUBLISHER}")
string(JSON made SET "${made}" publisher "${value}")
# The archive, with the folder that it unpacks into and the program's path in that folder.
set(program "${CMAKE_INSTALL_BINDIR}/${PROJECT_NAME}${CMAKE_EXECUTABLE_SUFFIX}")
if(WIN32)
    set(program "${PROJECT_NAME}${CMAKE_EXECUTABLE_SUFFIX}")
endif()
json_text(path "${ALLOWANCE_ARCHIVE}")
json_text(format "${ALLOWANCE_ARCHIVE_FORMAT}")
json_list(packers ${ALLOWANCE_PACKERS})
json_text(top "${archive_top}")
json_text(program "${program}")
set(files "{\"path\": ${path}, \"format\": ${format}, \"packers\": ${packers}, \
\"top\": ${top}, \"program\": ${program}}")
if(NOT WIN32)
    json_text(path "${ALLOWANCE_DEB}")
    json_list(packers ${ALLOWANCE_DEB_PACKERS})
    string(APPEND files ", {\"path\": ${path}, \"format\": \"deb\", \"packers\": ${packers}}")
endif()
if(WIN32)
    json_text(path "${ALLOWANCE_INSTALLER}")
    json_list(packers ${ALLOWANCE_INSTALLER_PACKERS})
    string(APPEND files ", {\"path\": ${path}, \"format\": \"msi\", \"packers\": ${packers}}")
endif()
string(JSON made SET "${made}" files "[${files}]")
string(JSON made SET "${made}" tools "{}")
foreach(variable IN LISTS ALLOWANCE_TOOL_VARIABLES)
    json_text(value "${${variable}}")
    string(JSON made SET "${made}" tools ${variable} "${value}")
endforeach()
allowance_target_facts(facts)
string(JSON made SET "${made}" facts "${facts}")
file(WRITE "${PROJECT_BINARY_DIR}/made.json" "${made}\n")
