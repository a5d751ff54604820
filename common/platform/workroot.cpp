#include "workroot.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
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

// The temporary folder, absolute, without a trailing separator ("/" stays "/").
std::string temporaryFolder()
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
    return tmp;
}

std::string inFolder(const std::string &folder, const std::string &name)
{
    return folder + (folder == "/" ? "" : "/") + name;
}

std::string namedRoot(const std::string &tmp)
{
    return inFolder(tmp, "Trakmore-" + std::to_string(::getuid()));
}

// The start of the names of the roots of our own making.
std::string ownRootPrefix()
{
    return "Trakmore-" + std::to_string(::getuid()) + "-";
}

enum class Kind { Absent, Ours, Foreign };

// What is at `folder`, looked at without following a link: nothing, a folder of this user (its
// mode narrowed to 0700 when `narrow`), or anything else, with what is wrong in `why`.
Kind inspect(const std::string &folder, bool narrow, std::string *why)
{
    auto foreign = [why](const std::string &text) {
        if (why)
            *why = text;
        return Kind::Foreign;
    };
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? Kind::Absent : foreign(std::string("it cannot be inspected: ") + std::strerror(errno));
    if (S_ISLNK(st.st_mode))
        return foreign("it is a symbolic link");
    if (!S_ISDIR(st.st_mode))
        return foreign("it is not a folder");
    if (st.st_uid != ::getuid())
        return foreign("it belongs to another user (uid " + std::to_string(st.st_uid) + ")");
    if ((st.st_mode & 07777) == 0700 || !narrow)
        return Kind::Ours;
    // Narrowed through a descriptor of the folder itself, so that nothing put at the name
    // meanwhile is changed instead.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return foreign(std::string("it cannot be made private: ") + std::strerror(errno));
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return foreign("it changed while it was looked at");
    }
    if (::fchmod(fd, 0700) != 0) {
        const int code = errno;
        ::close(fd);
        return foreign(std::string("it cannot be made private: ") + std::strerror(code));
    }
    ::close(fd);
    return Kind::Ours;
}

// The roots of our own making in the temporary folder, in the order of their names.
std::vector<std::string> ownRoots(const std::string &tmp, bool narrow)
{
    std::vector<std::string> roots;
    const std::string prefix = ownRootPrefix();
    DIR *dir = ::opendir(tmp.c_str());
    if (!dir)
        return roots;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        const std::string folder = inFolder(tmp, name);
        if (inspect(folder, narrow, nullptr) == Kind::Ours)
            roots.push_back(folder);
    }
    return roots;
}

// The root of our own making: the first one there is, else a new one. Two programs that make one
// at the same moment both take the first of the two by name; the other, still empty, goes.
std::string ownRoot(const std::string &tmp, bool narrow, std::string *error)
{
    std::vector<std::string> roots = ownRoots(tmp, narrow);
    if (!roots.empty())
        return roots.front();
    std::string made = inFolder(tmp, ownRootPrefix() + "XXXXXX");
    if (!::mkdtemp(made.data())) {
        if (error)
            *error = systemError("cannot make a folder in", tmp);
        return {};
    }
    roots = ownRoots(tmp, narrow);
    if (roots.empty())
        return made;
    if (roots.front() != made)
        ::rmdir(made.c_str());
    return roots.front();
}

// Whether the process is ending: the roots it held are let go, and a held folder removed from
// now on may leave its root empty and unused.
bool g_ending = false;

// Removes the root at `path` when it is empty and no running program holds it (see RootHolds).
void removeIfUnused(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // Only an empty folder goes: rmdir refuses any other, whatever is put in it meanwhile.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::rmdir(path.c_str());
    ::close(fd);
}

// The roots this process works in, each held by a shared flock() on the folder from the first
// path() that gave it until the process ends (the kernel lets it go however the process ends).
// An ending program removes a root that is empty and that no other program holds; a program that
// starts at that moment waits for the exclusive lock of the one removing it, finds the folder it
// holds removed (no links left) and makes the root again. A root of a program that was killed
// goes with the next program of the user that ends normally, once it is empty.
class RootHolds
{
public:
    ~RootHolds()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        g_ending = true;
        for (const Hold &hold : m_holds) {
            ::close(hold.fd);
            removeIfUnused(hold.path);
        }
        m_holds.clear();
    }

    // Holds the root at `path`, ours as inspect() found it; false when it was removed before it
    // was held (to be made again).
    bool hold(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return false;
        struct stat st {};
        // Waits only while another program removes the root: that holds it for one rmdir.
        if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid() || ::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &st) != 0
            || st.st_nlink == 0) {
            ::close(fd);
            return false;
        }
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (Hold &held : m_holds) {
            if (held.path != path)
                continue;
            // The folder held before was replaced under the same name: the new one is held.
            if (held.device == st.st_dev && held.inode == st.st_ino) {
                ::close(fd);
            } else {
                ::close(held.fd);
                held = Hold{path, fd, st.st_dev, st.st_ino};
            }
            return true;
        }
        m_holds.push_back(Hold{path, fd, st.st_dev, st.st_ino});
        return true;
    }

private:
    struct Hold
    {
        std::string path;
        int fd;
        dev_t device;
        ino_t inode;
    };
    std::mutex m_mutex;
    std::vector<Hold> m_holds;
};

RootHolds &rootHolds()
{
    static RootHolds holds;
    return holds;
}

} // namespace

std::string location()
{
    const std::string tmp = temporaryFolder();
    const std::string named = namedRoot(tmp);
    if (inspect(named, false, nullptr) != Kind::Foreign)
        return named;
    const std::string own = ownRoot(tmp, false, nullptr);
    return own.empty() ? named : own;
}

std::string path(std::string *error, std::string *notice)
{
    const std::string tmp = temporaryFolder();
    const std::string root = namedRoot(tmp);
    auto fail = [&](const std::string &reason) {
        if (error)
            *error = reason;
        return std::string();
    };

    std::string why;
    // A name removed between the making and the hold (another program of the user ending) is made
    // again.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(systemError("cannot make", root));
        const Kind kind = inspect(root, true, &why);
        if (kind == Kind::Ours && rootHolds().hold(root))
            return root;
        if (kind == Kind::Foreign)
            break;
        why = "it was removed while it was being made";
    }
    if (inspect(root, false, &why) != Kind::Foreign)
        return fail(root + " cannot be kept: " + why);
    std::string reason;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string own = ownRoot(tmp, true, &reason);
        if (own.empty())
            break;
        if (!rootHolds().hold(own))
            continue;
        if (notice)
            *notice = root + " is not used: " + why + "; the work folder is " + own;
        return own;
    }
    if (reason.empty())
        reason = "the folder used instead was removed each time it was made";
    return fail(root + " cannot be used (" + why + "), and " + reason);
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
    std::string root = vxworkroot::path(&reason);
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
        if (!::mkdtemp(folder.data())) {
            if (errno != ENOENT)
                return fail(systemError("cannot make a folder in", root));
            // The root went with another program of the user that ended: it is made again.
            root = vxworkroot::path(&reason);
            if (root.empty())
                return fail(reason);
            continue;
        }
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
    // Removed while the process ends, after it let its roots go: the root may be left empty.
    if (g_ending && removed && !folder.path.empty())
        removeIfUnused(std::filesystem::path(folder.path).parent_path().string());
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
    const std::string tmp = temporaryFolder();
    // The named root only when it is ours: what another user put there is not looked into. The
    // roots of our own making all: a program killed while the named one was taken left its
    // folders in one of them.
    std::vector<std::string> roots = ownRoots(tmp, false);
    const std::string named = namedRoot(tmp);
    if (inspect(named, false, nullptr) == Kind::Ours)
        roots.insert(roots.begin(), named);
    for (const std::string &root : roots) {
        DIR *dir = ::opendir(root.c_str());
        if (!dir)
            continue;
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
            // Held while it goes, so that a program making a folder of that name meanwhile sees
            // it gone and makes another.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && removeTree(folder))
                removed.push_back(folder);
            ::close(fd);
        }
    }
    return removed;
}

} // namespace vxworkroot
