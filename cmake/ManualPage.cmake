# Writes the manual page from its source, with the sources' date: the date that
# scripts/source_date_epoch.sh gives, so that a commit dates the page as it dates the archives.
# Run at every build; the page is rewritten only when it changes.
# Usage: cmake -DSOURCE_DIR=dir -DINPUT=page.1.in -DOUTPUT=page.1 [-DRELEASE=ON]
#            -P ManualPage.cmake
execute_process(COMMAND "${SOURCE_DIR}/scripts/source_date_epoch.sh"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(status EQUAL 0)
    # string(TIMESTAMP) reads the time from here.
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
elseif(RELEASE)
    message(FATAL_ERROR "the manual page's date is not known")
else()
    # A tree without its history, such as an unpacked download, still builds: dated today.
    unset(ENV{SOURCE_DATE_EPOCH})
endif()
string(TIMESTAMP month "%B" UTC)
string(TIMESTAMP day "%d" UTC)
string(TIMESTAMP year "%Y" UTC)
# mdoc's form of a date: "March 1, 2027".
math(EXPR day "${day}")
set(ALLOWANCE_DATE "${month} ${day}, ${year}")
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
