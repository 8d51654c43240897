#pragma once
// What the publisher asks of the file system beyond reading and writing files: who a file is,
// renames, and how a folder that a web server shows is switched to a new one.

#include <cstdint>
#include <optional>
#include <string>

namespace orvalis::platform {

// What tells one file from another, and a file from its own earlier state.
struct FileIdentity {
  int64_t size = 0;
  int64_t modifiedNs = 0;  // the last change of its content, in nanoseconds
  uint64_t id = 0;         // the file's number on its volume (the inode on Linux)
};
// The identity of the regular file at `path` itself (a link is not followed), or nothing when
// there is none.
std::optional<FileIdentity> PlainFileIdentity(const std::string& path);

// True when `path` is a file its owner may run (execute bits; a system without them: never).
bool IsExecutableFile(const std::string& path);

// Gives the file `from` the name `to`, replacing a file there; false with LastErrorCode set.
bool RenameFile(const std::string& from, const std::string& to);

// Makes the renames and creations inside `folder` durable; false with LastErrorCode set.
bool SyncFolder(const std::string& folder);

// True where a folder a web server shows is switched by replacing a symbolic link to it in
// one rename (Linux). Elsewhere (Windows, where a link takes a privilege most accounts lack)
// the shown folder is a plain folder and is switched with ReplaceFolder.
extern const bool kFoldersSwitchByLink;

// Puts `replacement` (a folder, or a link to one) at `folder`'s name and the folder that was
// there at `keepOldAs`, a name that must not exist. In one step on Linux; on Windows, which
// cannot rename over a folder, in two renames, the first undone when the second fails. False
// with LastErrorCode set when nothing changed.
bool ReplaceFolder(const std::string& folder, const std::string& replacement,
                   const std::string& keepOldAs);

}  // namespace orvalis::platform
