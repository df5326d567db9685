// What the C library itself leaves unread of its input: a number read with scanf("%d"), as plain
// as can be.
#include <cstdio>

int main()
{
    int count = 0;
    return std::scanf("%d", &count) == EOF && std::ferror(stdin) != 0 ? 1 : 0;
}
