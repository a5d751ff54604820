#pragma once

#include <QString>

// The current user's private work folder for unpacked archives and staged imports: one folder
// "Trakmore-<uid>" in the temporary folder (TMPDIR, else /tmp), mode 0700, owned by this user.
// The temporary folder is shared by every user of the machine, so a folder of that name that
// belongs to someone else, or is a symbolic link, is refused rather than used; one of ours whose
// mode is wider is narrowed to 0700. Every program that stages files goes through here.
class PrivateWorkRoot
{
public:
    // The absolute path of the root, made when missing; empty with a reason in `error` when it
    // cannot be made or is not safe to use.
    static QString path(QString *error = nullptr);
    // The root's path without making or checking it.
    static QString location();
};
