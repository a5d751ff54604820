#include "workroot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vxworkroot {

namespace {

std::string systemError(const char *what, const std::string &path)
{
    return std::string(what) + ' ' + path + ": " + std::strerror(errno);
}

} // namespace

std::string location()
{
    const char *env = std::getenv("TMPDIR");
    std::string tmp = (env && *env) ? std::string(env) : std::string("/tmp");
    tmp = std::filesystem::path(tmp).lexically_normal().string();
    while (tmp.size() > 1 && tmp.back() == '/')
        tmp.pop_back();
    if (!tmp.empty() && tmp.front() != '/') {
        std::error_code ec;
        const std::filesystem::path absolute = std::filesystem::absolute(tmp, ec);
        if (!ec)
            tmp = absolute.lexically_normal().string();
    }
    return tmp + (tmp == "/" ? "" : "/") + "Trakmore-" + std::to_string(::getuid());
}

std::string path(std::string *error)
{
    const std::string root = location();
    auto fail = [&](const std::string &reason) {
        if (error)
            *error = reason;
        return std::string();
    };

    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(systemError("cannot make", root));

    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0)
        return fail(systemError("cannot inspect", root));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        return fail(root + " is not a folder of its own");
    if (st.st_uid != ::getuid())
        return fail(root + " belongs to another user");
    if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
        return fail(systemError("cannot make private", root));
    return root;
}

} // namespace vxworkroot
