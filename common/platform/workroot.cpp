#include "workroot.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxworkroot {

namespace {

std::string systemError(const char *what, const std::string &path)
{
    return std::string(what) + ' ' + path + ": " + std::strerror(errno);
}

// The names in the folder open as folderFd, "." and ".." left out, as the bytes the file system
// holds.
std::vector<std::string> namesAt(int folderFd)
{
    std::vector<std::string> names;
    const int fd = ::dup(folderFd);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

bool removeAt(int folderFd, const char *name)
{
    struct stat st {};
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folderFd, name, 0) == 0 || errno == ENOENT;
    const int fd = ::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool emptied = true;
    for (const std::string &inner : namesAt(fd))
        emptied = removeAt(fd, inner.c_str()) && emptied;
    ::close(fd);
    return emptied && (::unlinkat(folderFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT);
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

std::vector<std::string> entryNames(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    std::vector<std::string> names = namesAt(fd);
    ::close(fd);
    return names;
}

bool removeTree(const std::string &path)
{
    return removeAt(AT_FDCWD, path.c_str());
}

HeldFolder makeHeldFolder(const std::string &prefix, std::string *error)
{
    std::string reason;
    const std::string root = vxworkroot::path(&reason);
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return HeldFolder{};
    };
    if (root.empty())
        return fail(reason);
    // Another program's sweep may take a folder between its making and its lock: the folder is
    // then gone (or going), and another is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string folder = root + "/" + prefix + "XXXXXX";
        if (!::mkdtemp(folder.data()))
            return fail(systemError("cannot make a folder in", root));
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        if (::flock(fd, LOCK_SH | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return HeldFolder{folder, fd};
        ::close(fd);
    }
    return fail("cannot keep a folder of its own in " + root);
}

bool removeHeldFolder(HeldFolder &folder)
{
    // Removed before the lock goes: no sweep of another program can meet it half removed.
    const bool removed = folder.path.empty() || removeTree(folder.path);
    if (folder.lockFd >= 0)
        ::close(folder.lockFd);
    folder = HeldFolder{};
    return removed;
}

bool isHeld(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return !free;
}

std::vector<std::string> removeAbandoned(const std::string &prefix)
{
    std::vector<std::string> removed;
    const std::string root = location();
    DIR *dir = ::opendir(root.c_str());
    if (!dir)
        return removed;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    for (const std::string &name : names) {
        const std::string folder = root + "/" + name;
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue; // gone meanwhile, or not a folder: nothing of ours
        // Held while it goes, so that a program making a folder of that name meanwhile sees it
        // gone and makes another.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && removeTree(folder))
            removed.push_back(folder);
        ::close(fd);
    }
    return removed;
}

} // namespace vxworkroot
