// Writes the name of the machine as `uname -m` does: what the README's table of archives tells a
// user to look for.
#include <cstdio>

#include <sys/utsname.h>

int main()
{
    struct utsname names = {};
    return uname(&names) == 0 && std::puts(names.machine) != EOF ? 0 : 1;
}
