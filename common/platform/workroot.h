#pragma once

#include <string>

// The private per-user work folder in plain C++, for code built without Qt (the shared
// libraries); PrivateWorkRoot gives the same folder to the Qt programs.
namespace vxworkroot {

// "<TMPDIR, else /tmp>/Trakmore-<uid>", without making or checking it.
std::string location();
// The folder, made with mode 0700 when missing; empty with the reason in `error` when it cannot
// be made, is a link or not a folder, belongs to another user, or cannot be made private.
std::string path(std::string *error = nullptr);

} // namespace vxworkroot
