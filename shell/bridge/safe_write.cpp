#include "bridge/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "bridge/posix_file.h"

namespace folvo::bridge {
namespace {

// Permission bits for a file the write creates: no set-user or set-group identity, no sticky
// bit, and never writable by everybody.
mode_t creation_mode(const WriteOptions& options) { return options.mode.value_or(0666) & 0775; }

Result<void> write_in_place(const PickedFile& target, std::string_view shown_path, std::string_view data,
                            const WriteOptions& options) {
  int flags = O_WRONLY | (options.append ? O_APPEND : 0);
  if (options.truncate && !options.append) flags |= O_TRUNC;
  if (options.create || options.create_new) flags |= O_CREAT;
  if (options.create_new) flags |= O_EXCL;
  auto file = open_picked(target, flags, creation_mode(options));
  if (!file) return Failure{open_refusal(shown_path, file.failure().code)};
  const int fd = file->get();
  struct stat before {};
  const bool measured = options.append && ::fstat(fd, &before) == 0 && S_ISREG(before.st_mode);
  if (auto written = write_all(fd, data); !written) {
    // A failed append leaves the file as long as it was.
    if (measured) [[maybe_unused]]
      const int ignored = ::ftruncate(fd, before.st_size);
    return Failure{write_failure(shown_path, written.failure().code)};
  }
  if (::fsync(fd) != 0 && errno != EINVAL) return Failure{write_failure(shown_path, errno)};
  if (auto closed = file->close(); !closed) return Failure{write_failure(shown_path, closed.failure().code)};
  return {};
}

// A file with several hard links is rewritten where it is, so that every link sees the new
// content; a copy of the old content is kept beside it until the write is done, and put back
// when the write fails.
Result<void> rewrite_linked_file(const PickedFile& target, std::string_view shown_path, std::string_view data) {
  auto file = open_picked(target, O_RDWR);
  if (!file) return Failure{open_refusal(shown_path, file.failure().code)};
  const int fd = file->get();
  const int directory = target.directory_fd();
  auto copy = create_beside(directory, 0600);
  if (!copy) return Failure{open_failure(shown_path, copy.failure().code)};
  const int copy_fd = copy->file.get();
  const auto drop_copy = [&] { ::unlinkat(directory, copy->name.c_str(), 0); };
  auto kept = copy_contents(fd, copy_fd);
  if (kept && ::fsync(copy_fd) != 0) kept = os_failure(errno);
  if (!kept) {
    drop_copy();
    return Failure{write_failure(shown_path, kept.failure().code)};
  }
  Result<void> written;
  if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) < 0) written = os_failure(errno);
  if (written) written = write_all(fd, data);
  if (written && ::fsync(fd) != 0 && errno != EINVAL) written = os_failure(errno);
  if (!written) {
    if (::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
      [[maybe_unused]] const auto restored = copy_contents(copy_fd, fd);
      ::fsync(fd);
    }
    drop_copy();
    return Failure{write_failure(shown_path, written.failure().code)};
  }
  drop_copy();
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
  // The picked file was resolved when it was picked: a link there now was put in its place since.
  if (exists && S_ISLNK(existing.st_mode)) return Failure{forbidden(path)};
  if (exists && S_ISDIR(existing.st_mode)) return Failure{open_failure(path, EISDIR)};
  if (exists && options.create_new) return Failure{open_failure(path, EEXIST)};
  if (!exists && !options.create && !options.create_new) return Failure{open_failure(path, ENOENT)};
  // Appending keeps what is there anyway, and a device or pipe cannot be replaced by a rename.
  if (options.append || (exists && !S_ISREG(existing.st_mode))) {
    return write_in_place(target, path, data, options);
  }
  // A rename would split a hard link from the others.
  if (exists && existing.st_nlink > 1) return rewrite_linked_file(target, path, data);

  // A short temporary name beside the target, so that a target name as long as the system
  // allows can still be written.
  const mode_t mode = exists ? (existing.st_mode & 0777) : creation_mode(options);
  auto temporary = create_beside(directory, exists ? 0600 : mode);
  if (!temporary) {
    const int error = temporary.failure().code;
    // A folder the user may not create files in, holding a file the user may write: the only
    // way left is to rewrite that file where it is.
    if (exists && (error == EACCES || error == EPERM)) return write_in_place(target, path, data, options);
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
  if (auto closed = temporary->file.close(); !closed) return fail(closed.failure().code);
  if (::renameat(directory, temporary->name.c_str(), directory, target.name.c_str()) != 0) return fail(errno);
  sync_directory(directory);
  return {};
}

}  // namespace folvo::bridge
