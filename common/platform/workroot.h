#pragma once

#include <string>
#include <vector>

// The private per-user work folder in plain C++, for code built without Qt (the shared
// libraries); PrivateWorkRoot gives the same folder to the Qt programs.
namespace vxworkroot {

// "<TMPDIR, else /tmp>/Trakmore-<uid>", without making or checking it.
std::string location();
// The folder, made with mode 0700 when missing; empty with the reason in `error` when it cannot
// be made, is a link or not a folder, belongs to another user, or cannot be made private.
std::string path(std::string *error = nullptr);

// A folder of the work root that belongs to one running process: "<root>/<prefix>XXXXXX", made
// with mkdtemp and held by a shared flock() on the folder, open in `lockFd` for as long as the
// folder is in use. The kernel drops the lock when the process ends, however it ends (SIGKILL
// included), so a later start tells the folders of dead owners from live ones by trying to lock
// them, and never takes a live process's folder by its name.
struct HeldFolder
{
    std::string path;
    int lockFd = -1;
};

// A new held folder; path empty with the reason in `error` when none can be made.
HeldFolder makeHeldFolder(const std::string &prefix, std::string *error = nullptr);
// Removes the folder with everything in it (links removed, never followed) and drops its lock;
// false when something of it stays.
bool removeHeldFolder(HeldFolder &folder);
// Whether a running process holds the folder (the calling one included).
bool isHeld(const std::string &folder);
// Removes the folders "<prefix>*" of the work root that no running process holds, the
// calling one included; the paths removed.
std::vector<std::string> removeAbandoned(const std::string &prefix);
// The names in a folder ("." and ".." left out) as the bytes the file system holds; empty when
// it cannot be read.
std::vector<std::string> entryNames(const std::string &folder);
// Removes an entry of the file system without following a link at it; a folder goes with
// everything it holds. True when nothing is left at `path`.
bool removeTree(const std::string &path);

} // namespace vxworkroot
