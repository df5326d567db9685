// Prints, a line each, what the manual page says of the C library that the program is built with:
// how it words EIO, and how many bytes of a pipe its first read of standard input takes.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

int main()
{
    static char bytes[16384];
    int ends[2];
    if (pipe(ends) != 0 || write(ends[1], bytes, sizeof bytes) != sizeof bytes ||
        close(ends[1]) != 0 || dup2(ends[0], STDIN_FILENO) < 0 || std::getc(stdin) == EOF ||
        fcntl(ends[0], F_SETFL, O_NONBLOCK) != 0) {
        return 1;
    }
    const ssize_t left = read(ends[0], bytes, sizeof bytes);
    if (left < 0) {
        return 1;
    }
    std::printf("%s\n%zd\n", std::strerror(EIO), static_cast<ssize_t>(sizeof bytes) - left);
    return std::fclose(stdout) == 0 ? 0 : 1;
}
