# Writes the manual page from its source, with the sources' date: the date that
# release/source_date_epoch.sh gives, so that a commit dates the page as it dates the archives.
# Run when the page's source or the last commit changes.
# Usage: cmake -DSOURCE_DIR=dir -DINPUT=page.1.in -DOUTPUT=page.1 [-DSHIPPED=ON]
#            -DOS="name version" -DIO_ERROR=words -DPIPE_BYTES=n -P ManualPage.cmake
# OS is what the footer names: the program and its version, which `man` shows nowhere else.
# IO_ERROR and PIPE_BYTES are what the C library says of EIO, and how much of a pipe it takes.
execute_process(COMMAND "${SOURCE_DIR}/release/source_date_epoch.sh"
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
if(status EQUAL 0)
    # string(TIMESTAMP) reads the time from here.
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
elseif(SHIPPED)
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
set(ALLOWANCE_OS "${OS}")
set(ALLOWANCE_IO_ERROR "${IO_ERROR}")
set(ALLOWANCE_PIPE_BYTES "${PIPE_BYTES}")
configure_file("${INPUT}" "${OUTPUT}" @ONLY)
