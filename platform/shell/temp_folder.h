// The temporary-files folder and private folders inside it, for downloads that must
// not be read or replaced by other users while they are written.
#pragma once

#include <string>

namespace nubrix::shell {

// TMPDIR when it names an absolute folder, else "/tmp"; always ends in '/'.
std::string GetTempPath();

// Creates one new folder with mode 0700. 0 on success, else the errno value; a folder
// (or anything else) already at the path gives EEXIST and is never reused.
int CreatePrivateFolder(const std::string& path);

// Removes a folder made by CreatePrivateFolder and everything in it; links inside are
// removed, never followed. 0, or the errno value of the first failure.
int RemoveFolder(const std::string& path);

}  // namespace nubrix::shell
