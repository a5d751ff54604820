// Stand-in for a program the launcher starts detached (viewer, series viewer, attribute analysis):
// writes its arguments, each followed by a line feed, to its own path + ".args". The file appears
// only when it is complete.
#include <climits>
#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char **argv)
{
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    const std::string out = std::string(self, size_t(n)) + ".args";
    const std::string part = out + ".part";
    FILE *f = std::fopen(part.c_str(), "wb");
    if (!f)
        return 1;
    for (int i = 1; i < argc; ++i) {
        std::fputs(argv[i], f);
        std::fputc('\n', f);
    }
    if (std::fclose(f) != 0)
        return 1;
    return std::rename(part.c_str(), out.c_str()) == 0 ? 0 : 1;
}
