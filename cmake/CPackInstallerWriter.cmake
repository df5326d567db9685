# Makes the Windows installer from the files that CPackArchiveWriter.cmake staged and dated for the
# zip, so that it holds the zip's very bytes; included by that script, with its `work`, `name` and
# `epoch`. wixl builds it from cmake/allowance.wxs, and msibuild adds what wixl cannot write.
if(NOT CPACK_ALLOWANCE_INSTALLER_PACKERS STREQUAL "wixl;msibuild;faketime")
    message(FATAL_ERROR "no way to make an installer with the packers "
        "${CPACK_ALLOWANCE_INSTALLER_PACKERS}")
endif()
set(installer "${CPACK_TOPLEVEL_DIRECTORY}/${name}.msi")
set(staged "${work}/${name}")
set(version "${CPACK_PACKAGE_VERSION}")
# The ProductCode and the PackageCode from the version and the bytes that the package holds, so
# that a second build makes the same file, and another program or version other codes.
file(GLOB held LIST_DIRECTORIES false "${staged}/*")
list(SORT held)
set(contents "${version}")
foreach(path IN LISTS held)
    file(SHA256 "${path}" sum)
    string(APPEND contents " ${sum}")
endforeach()
foreach(code IN ITEMS ProductCode PackageCode)
    string(UUID ${code} NAMESPACE "${CPACK_ALLOWANCE_UPGRADE_CODE}" NAME "${code} ${contents}"
        TYPE SHA1 UPPER)
endforeach()
file(REMOVE "${installer}")
# wixl dates the summary information by the clock: faketime stops it at the sources' date. The
# cabinet takes the staged files' dates, in UTC.
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
string(TIMESTAMP when "%Y-%m-%d %H:%M:%S" UTC)
run("${CMAKE_COMMAND}" -E env TZ=UTC faketime -f "${when}" wixl -a x64
    -D "Version=${version}" -D "Manufacturer=${CPACK_PACKAGE_VENDOR}"
    -D "UpgradeCode=${CPACK_ALLOWANCE_UPGRADE_CODE}" -D "ProductCode=${ProductCode}"
    -D "Staged=${name}" -o "${installer}" "${CPACK_ALLOWANCE_SOURCE_DIR}/cmake/allowance.wxs")
# wixl has no Environment table: the program's folder appended to the system PATH ([~] is the
# value that is there), taken out again by the uninstall (-), with the actions that write and
# remove it in their places of the sequence. And it gives the package a random PackageCode.
# Called here rather than by run(): CMake would split these arguments at their semicolons.
execute_process(COMMAND msibuild "${installer}"
    -q "CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)"
    -q "INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('Path', '=-*Path', '[~];[INSTALLDIR]', 'Program')"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)"
    -q "INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)"
    -s "allowance ${version}" "${CPACK_PACKAGE_VENDOR}" "x64;1033" "{${PackageCode}}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed (${status}) on ${installer}")
endif()
