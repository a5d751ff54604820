#pragma once

#include <string>
#include <vector>

// The private per-user work folder in plain C++, for code built without Qt (the shared
// libraries); PrivateWorkRoot gives the same folder to the Qt programs.
//
// The folder is "<TMPDIR, else /tmp>/Trakmore-<uid>", mode 0700, owned by this user. The
// temporary folder is shared by every user of the machine, so anyone may make that name first:
// a file, a link, a folder of their own. Such a name is never used (nor followed, nor cleared);
// the user's programs work in a folder of their own making beside it instead,
// "Trakmore-<uid>-XXXXXX" (mkdtemp, so nobody can take its name beforehand), and every program of
// the user finds that same folder again: the first such folder of this user, in the order of
// the names, so that two programs that make one at the same moment settle on one of them. It is
// kept, like the named one, for the programs that start later: the work folders of programs that
// were killed are removed from it at the next start as from the named one (removeAbandoned
// looks in both). It holds nothing of a program that has ended, and the last program of the user
// to end removes it when it is empty (a program holds the root it works in until it ends; see
// path()).
namespace vxworkroot {

// The root the user's programs use, without making the named folder or changing anything in
// it: the named one when it is missing or a folder of this user; else the folder of our own
// making (made now when there is none yet). The named path when neither can be had.
std::string location();
// The root, the named folder made with mode 0700 when missing and narrowed to 0700 when it is
// ours with a wider mode. When the named one is not a folder of this user, the folder of our
// own making, with what was wrong with the named one and the folder used instead in `notice`
// (for the program's log). Empty with the reason in `error` when no private folder can be had.
// The process holds the root from then on (a shared flock() on it) until it ends; at its normal
// end it removes the root if it is empty and no other program holds it.
std::string path(std::string *error = nullptr, std::string *notice = nullptr);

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
// Removes the folders "<prefix>*" that no running process holds, the calling one included, from
// the named root when it is ours and from every root of our own making; the paths removed.
std::vector<std::string> removeAbandoned(const std::string &prefix);
// The names in a folder ("." and ".." left out) as the bytes the file system holds; empty when
// it cannot be read.
std::vector<std::string> entryNames(const std::string &folder);
// Removes an entry of the file system without following a link at it; a folder goes with
// everything it holds. True when nothing is left at `path`.
bool removeTree(const std::string &path);

} // namespace vxworkroot
