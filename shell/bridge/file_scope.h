// The files the page may read and write: the ones the user picked in a dialog during this run.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace folvo::bridge {

// An open directory, closed with its last user.
class Directory {
 public:
  explicit Directory(int fd) : fd_(fd) {}
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Which file a picked name stood for: its device, inode and number of hard links. Shared by every
// copy of one picked file, and moved on by the writes that replace or rewrite the file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  nlink_t links = 0;
};
class PickedIdentity {
 public:
  std::optional<FileIdentity> get() const {
    std::lock_guard guard(lock_);
    return identity_;
  }
  void set(std::optional<FileIdentity> identity) {
    std::lock_guard guard(lock_);
    identity_ = identity;
  }

 private:
  mutable std::mutex lock_;
  std::optional<FileIdentity> identity_;
};

// A picked file as it was resolved once, when it was picked: the directory that holds it (kept
// open, so that nothing renamed or linked in its place later changes which directory that is)
// and its name in it. Every later access opens `name` in `directory` without following a link.
struct PickedFile {
  Result<std::shared_ptr<const Directory>> directory;  // or why it could not be opened
  std::string name;
  // The regular file that was there when it was picked (none when there was none, or it was no
  // regular file): a write refuses any other file found there, and a change of its link count.
  std::shared_ptr<PickedIdentity> identity = std::make_shared<PickedIdentity>();
  // The directory's descriptor; only for a directory that was opened.
  int directory_fd() const { return directory.value()->fd(); }
};

class FileScope {
 public:
  // Adds one picked file: resolved at once to its real directory and name (a link at the path
  // is followed now, and never again). The file is then found under the path as given, the same
  // path with its parent made canonical, and its resolved path.
  void allow(std::string_view path);

  // The picked file that `path` names (as given, or with its parent made canonical), or nothing.
  // Never anything for a relative path.
  std::optional<PickedFile> find(std::string_view path) const;
  bool contains(std::string_view path) const { return find(path).has_value(); }

 private:
  mutable std::mutex lock_;
  std::map<std::string, PickedFile, std::less<>> files_;
};

// The canonical form of an absolute path: resolved fully when it exists, else its canonical parent
// joined with its last component, else the path itself.
std::string resolve_path(std::string_view path);

// `path` resolved now, as FileScope::allow does; nothing for a relative path or one that names
// no file in a directory. A path longer than the system takes in one call is opened one
// directory at a time.
std::optional<PickedFile> pick_now(std::string_view path);

}  // namespace folvo::bridge
