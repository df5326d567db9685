# Renders a manual page as plain text for a README.
# Usage: cmake -DMANDOC=mandoc -DPAGE=page.1 -DOUTPUT=README -P ManualAsText.cmake
execute_process(COMMAND "${MANDOC}" -Tascii -Owidth=78 "${PAGE}"
    OUTPUT_VARIABLE text RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${MANDOC} could not render ${PAGE}")
endif()
# mandoc marks bold and underlined letters by overstriking them: a letter or _, a backspace, and
# the letter. Plain text keeps only the letter.
string(ASCII 8 backspace)
string(REGEX REPLACE ".${backspace}" "" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
