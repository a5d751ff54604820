#pragma once

#include <QString>

// The current user's private work folder for unpacked archives and staged imports: one folder
// "Trakmore-<uid>" in the temporary folder (TMPDIR, else /tmp), mode 0700, owned by this user.
// The temporary folder is shared by every user of the machine, so a name there that another
// user took first (a file, a link, a folder of theirs) is never used: the user's programs then
// share a folder of their own making beside it, "Trakmore-<uid>-XXXXXX", which every later
// start finds again and sweeps like the named one (see vxworkroot). One of ours whose mode is
// wider is narrowed to 0700. Every program that stages files goes through here.
class PrivateWorkRoot
{
public:
    // The absolute path of the root, made when missing; empty with a reason in `error` when no
    // private folder can be had. When the named folder is not ours, `notice` says so and names
    // the folder used instead, for the program's log.
    static QString path(QString *error = nullptr, QString *notice = nullptr);
    // The root the user's programs use, without making the named folder (see
    // vxworkroot::location()).
    static QString location();
};
