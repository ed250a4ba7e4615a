#include "bridge/safe_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

#include "bridge/posix_file.h"

namespace folvo::bridge {
namespace {

// Permission bits for a file the write creates: no set-user or set-group identity, no sticky
// bit, and never writable by everybody.
mode_t creation_mode(const WriteOptions& options) { return options.mode.value_or(0666) & 0775; }

FileIdentity identity_of(const struct stat& info) { return FileIdentity{info.st_dev, info.st_ino, info.st_nlink}; }

// Whether the file found at the picked name may be written: the one that was picked, with as
// many links as it had then; where no regular file was picked, none with another name elsewhere
// (a hard link put there would make the write reach that other file).
bool is_picked_file(const PickedFile& target, const struct stat& found) {
  const auto picked = target.identity->get();
  if (!picked) return found.st_nlink <= 1;
  return picked->device == found.st_dev && picked->inode == found.st_ino && picked->links == found.st_nlink;
}

// Opens the picked file for writing without waiting (a pipe put there since would wait for a
// reader for good) and checks what was opened: a regular file, the picked one. Blocking writes
// are set again afterwards.
Result<Descriptor> open_for_writing(const PickedFile& target, std::string_view shown_path, int flags, mode_t mode,
                                    struct stat& info) {
  auto file = open_picked(target, flags | O_NONBLOCK, mode);
  if (!file) {
    // A pipe without a reader refuses a writer that does not wait.
    if (file.failure().code == ENXIO) return Failure{not_regular_failure(shown_path)};
    return Failure{open_refusal(shown_path, file.failure().code)};
  }
  if (::fstat(file->get(), &info) != 0) return Failure{open_failure(shown_path, errno)};
  if (S_ISDIR(info.st_mode)) return Failure{open_failure(shown_path, EISDIR)};
  if (!S_ISREG(info.st_mode)) return Failure{not_regular_failure(shown_path)};
  if (!is_picked_file(target, info)) return Failure{forbidden(shown_path)};
  const int status = ::fcntl(file->get(), F_GETFL);
  if (status >= 0) ::fcntl(file->get(), F_SETFL, status & ~O_NONBLOCK);
  return file;
}

Result<void> flush(int fd) {
  if (::fsync(fd) != 0 && errno != EINVAL) return os_failure(errno);
  return {};
}

// Adds `data` at the end. The room is reserved first, and a write that fails all the same is
// cut off again: the file keeps exactly what it held.
Result<void> append_to_file(const PickedFile& target, std::string_view shown_path, std::string_view data,
                            const WriteOptions& options) {
  int flags = O_WRONLY | O_APPEND;
  if (options.create || options.create_new) flags |= O_CREAT;
  if (options.create_new) flags |= O_EXCL;
  struct stat before {};
  auto file = open_for_writing(target, shown_path, flags, creation_mode(options), before);
  if (!file) return std::move(file).failure();
  const int fd = file->get();
  if (!data.empty()) {
    const int reserved =
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, before.st_size, static_cast<off_t>(data.size())) == 0 ? 0 : errno;
    if (reserved != 0 && reserved != EOPNOTSUPP) return Failure{write_failure(shown_path, reserved)};
  }
  Result<void> written = write_all(fd, data);
  if (written) written = flush(fd);
  if (!written) {
    [[maybe_unused]] const int ignored = ::ftruncate(fd, before.st_size);
    ::fsync(fd);
    return Failure{write_failure(shown_path, written.failure().code)};
  }
  if (auto closed = file->close(); !closed) return Failure{write_failure(shown_path, closed.failure().code)};
  struct stat after {};
  if (::fstatat(target.directory_fd(), target.name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0) {
    target.identity->set(identity_of(after));
  }
  return {};
}

// Rewrites the file where it is: for a file with other hard links (every link sees the new
// content) and in a folder where no file can be created beside it. Nothing is cut before the
// new content is safely in: the room for a longer content is reserved first (a full disk or a
// size limit refuses it with the file unchanged), the bytes that the new content covers are kept
// in memory and put back when writing fails, and a shorter content is cut to its length last.
Result<void> rewrite_in_place(const PickedFile& target, std::string_view shown_path, std::string_view data) {
  struct stat info {};
  auto file = open_for_writing(target, shown_path, O_RDWR, 0, info);
  if (!file) return std::move(file).failure();
  const int fd = file->get();
  const auto old_size = static_cast<std::size_t>(info.st_size);
  std::string covered;
  try {
    covered.resize(std::min(old_size, data.size()));
  } catch (const std::bad_alloc&) {
    return Failure{write_failure(shown_path, ENOMEM)};
  }
  if (auto kept = read_all_at(fd, covered.data(), covered.size(), 0); !kept) {
    return Failure{write_failure(shown_path, kept.failure().code)};
  } else if (*kept != covered.size()) {
    return Failure{write_failure(shown_path, ESTALE)};  // cut by somebody else meanwhile
  }
  if (data.size() > old_size) {
    int error = ::fallocate(fd, 0, 0, static_cast<off_t>(data.size())) == 0 ? 0 : errno;
    // A file system that cannot reserve room still has the size checked against the limits.
    if (error == EOPNOTSUPP) error = ::ftruncate(fd, static_cast<off_t>(data.size())) == 0 ? 0 : errno;
    if (error != 0) {
      [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(old_size));
      return Failure{write_failure(shown_path, error)};
    }
  }
  Result<void> written = write_all_at(fd, data, 0);
  if (written) written = flush(fd);
  if (!written) {
    [[maybe_unused]] const auto restored = write_all_at(fd, covered, 0);
    [[maybe_unused]] const int ignored = ::ftruncate(fd, static_cast<off_t>(old_size));
    ::fsync(fd);
    return Failure{write_failure(shown_path, written.failure().code)};
  }
  if (data.size() < old_size) {
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0) return Failure{write_failure(shown_path, errno)};
    if (auto flushed = flush(fd); !flushed) return Failure{write_failure(shown_path, flushed.failure().code)};
  }
  if (auto closed = file->close(); !closed) return Failure{write_failure(shown_path, closed.failure().code)};
  return {};
}

}  // namespace

Result<void> write_whole_file(const std::string& path, std::string_view data, const WriteOptions& options) {
  const auto picked = pick_now(path);
  if (!picked) return Failure{forbidden(path)};
  return write_picked_file(*picked, path, data, options);
}

Result<void> write_picked_file(const PickedFile& target, std::string_view path, std::string_view data,
                               const WriteOptions& options) {
  if (!target.directory) return Failure{open_failure(path, target.directory.failure().code)};
  const int directory = target.directory_fd();
  struct stat existing {};
  const bool exists = ::fstatat(directory, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // The picked file was resolved when it was picked: a link there now was put in its place since,
  // and so was another file, or the picked one given another name since.
  if (exists && S_ISLNK(existing.st_mode)) return Failure{forbidden(path)};
  if (exists && S_ISDIR(existing.st_mode)) return Failure{open_failure(path, EISDIR)};
  // A device or a pipe may never take the bytes, or never answer.
  if (exists && !S_ISREG(existing.st_mode)) return Failure{not_regular_failure(path)};
  if (exists && !is_picked_file(target, existing)) return Failure{forbidden(path)};
  if (exists && options.create_new) return Failure{open_failure(path, EEXIST)};
  if (!exists && !options.create && !options.create_new) return Failure{open_failure(path, ENOENT)};
  if (options.append) return append_to_file(target, path, data, options);
  // A rename would split a hard link from the others.
  if (exists && existing.st_nlink > 1) return rewrite_in_place(target, path, data);

  // A short temporary name beside the target, so that a target name as long as the system
  // allows can still be written.
  const mode_t mode = exists ? (existing.st_mode & 0777) : creation_mode(options);
  auto temporary = create_beside(directory, exists ? 0600 : mode);
  if (!temporary) {
    const int error = temporary.failure().code;
    // A folder the user may not create files in, holding a file the user may write: the only
    // way left is to rewrite that file where it is.
    if (exists && (error == EACCES || error == EPERM)) return rewrite_in_place(target, path, data);
    return Failure{open_failure(path, error)};
  }
  const int fd = temporary->file.get();
  const auto fail = [&](int error) {
    ::unlinkat(directory, temporary->name.c_str(), 0);
    return Failure{write_failure(path, error)};
  };
  if (exists) {
    // Keeping the owner needs privileges; the group is kept when the user belongs to it.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(fd, mode);
  }
  if (auto written = write_all(fd, data); !written) return fail(written.failure().code);
  if (::fsync(fd) != 0) return fail(errno);
  struct stat written {};
  if (::fstat(fd, &written) != 0) return fail(errno);
  if (auto closed = temporary->file.close(); !closed) return fail(closed.failure().code);
  // A file that must be new is never put over one that appeared meanwhile.
  const unsigned rename_flags = options.create_new ? RENAME_NOREPLACE : 0;
  if (::renameat2(directory, temporary->name.c_str(), directory, target.name.c_str(), rename_flags) != 0) {
    return fail(errno);
  }
  sync_directory(directory);
  // The picked name now stands for the file just written.
  target.identity->set(identity_of(written));
  return {};
}

}  // namespace folvo::bridge
