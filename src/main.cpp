// Asks for the number of children and prints the family's total allowance.
#include "allowance.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

constexpr const char *program_name = "allowance";
constexpr const char *prompt = "Dwste ton arithmo twn paidiwn: ";
constexpr const char *rejection = "Mh egkyros arithmos paidiwn ";
constexpr const char *result_format = "To synoliko epidoma einai : %d \n";

// The white space that "%d" skips in the C locale; std::isspace would depend on the locale.
bool is_space(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

// A read that a signal interrupted is tried again: nothing failed. The program catches no signal,
// but an emulator such as qemu-user may interrupt its reads for one that it ignores.
int next_byte(std::FILE *in)
{
    int c = std::getc(in);
    while (c == EOF && std::ferror(in) != 0 && errno == EINTR) {
        std::clearerr(in);
        c = std::getc(in);
    }
    return c;
}

// Reads a decimal integer the way "%d" does, except that a value beyond int's range is clamped to
// INT_MIN or INT_MAX instead of being undefined. One byte at a time, so that runs of any length
// take constant memory. Returns nothing when the input does not begin with a number; the caller
// tells a read error from the end of input by the stream's error indicator.
std::optional<int> read_int(std::FILE *in)
{
    int c = next_byte(in);
    while (is_space(c)) {
        c = next_byte(in);
    }
    const bool negative = c == '-';
    if (c == '-' || c == '+') {
        c = next_byte(in);
    }
    std::optional<int> value;
    if (is_digit(c)) {
        // Held one past INT_MAX, where INT_MIN's magnitude fits, so that it cannot overflow.
        constexpr long long magnitude_cap = INT_MAX + 1LL;
        constexpr int radix = 10;
        long long magnitude = 0;
        for (; is_digit(c); c = next_byte(in)) {
            magnitude = std::min(magnitude * radix + (c - '0'), magnitude_cap);
        }
        value = static_cast<int>(negative ? -magnitude : std::min(magnitude, magnitude_cap - 1));
    }
    // The byte that ended the number, or showed that none begins, goes back, so that glibc and
    // musl, at exit, seek the file back to it for whoever reads it next. Windows's C runtime does
    // not give back what it read ahead, whatever is pushed back. One byte of push-back is always
    // there; at the end of input there is nothing to push back.
    (void)std::ungetc(c, in);
    return value;
}

int fail(const char *what)
{
    const int error = errno;
    // Nothing is left to report a failure of this report with.
    (void)std::fprintf(stderr, "%s: %s error: %s\n", program_name, what, std::strerror(error));
    return EXIT_FAILURE;
}

} // namespace

int main()
{
    // Flushed so that the prompt shows before the wait, also when stdout is a pipe. Writes are
    // judged by the stream's error indicator, not by the counts they return, which some C
    // runtimes report in full even when the write failed.
    (void)std::puts(prompt);
    (void)std::fflush(stdout);
    if (std::ferror(stdout) != 0) {
        return fail("write");
    }
    const std::optional<int> count = read_int(stdin);
    if (std::ferror(stdin) != 0) {
        return fail("read");
    }
    const bool valid = count && *count >= min_children && *count <= max_children;
    if (valid) {
        (void)std::printf(result_format, total_allowance(*count));
    } else {
        (void)std::puts(rejection);
    }
    // A write that failed already shows in the error indicator, which closing does not report
    // again; closing flushes the rest and reports what a full disk or a closed stream did to it.
    if (std::ferror(stdout) != 0 || std::fclose(stdout) == EOF) {
        return fail("write");
    }
    return EXIT_SUCCESS;
}
