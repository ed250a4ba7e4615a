/*
 * Thin wrappers over POSIX file calls for the file commands. They cover an owning Descriptor,
 * loops that finish whole reads, writes and copies across short transfers and EINTR, opening a
 * picked file without following links, and creating a uniquely named file in a directory. Failures
 * come back either as Failure values carrying errno and its description, or as the fixed texts
 * built here for the page.
 */
#include "bridge/posix_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bridge/random_token.h"

namespace folvo::bridge {

std::string os_error(int error) {
  char buffer[256];
  // The text comes from the return value, because this form of strerror_r may return a static
  // string and leave `buffer` untouched.
  return ::strerror_r(error, buffer, sizeof buffer);
}

Failure os_failure(int error) { return Failure{os_error(error), error}; }

std::string open_failure(std::string_view path, int error) {
  return "failed to open file at path: " + std::string(path) + " with error: " + os_error(error);
}

std::string read_failure(std::string_view path, int error) {
  return "failed to read file as text at path: " + std::string(path) + " with error: " + os_error(error);
}

std::string write_failure(std::string_view path, int error) {
  return "failed to write bytes to file at path: " + std::string(path) + " with error: " + os_error(error);
}

std::string not_regular_failure(std::string_view path) {
  return "failed to open file at path: " + std::string(path) + " with error: Not a regular file";
}

std::string forbidden(std::string_view path) { return "forbidden path: " + std::string(path); }

std::string open_refusal(std::string_view path, int error) {
  // Opening with O_NOFOLLOW fails with ELOOP when a symbolic link sits at the name, so that case
  // is reported as forbidden rather than as an ordinary open error.
  return error == ELOOP ? forbidden(path) : open_failure(path, error);
}

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  // Self-assignment is skipped, since otherwise the descriptor would be closed and then kept.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> Descriptor::close() {
  // The descriptor is given up whatever close returns, so the destructor never closes it a second
  // time; on an already closed Descriptor this calls close(-1) and reports EBADF.
  const int result = ::close(std::exchange(fd_, -1));
  if (result != 0) return os_failure(errno);
  return {};
}

Result<void> write_all(int fd, std::string_view data) {
  // Short writes continue from where they stopped, and an interrupted write is simply retried.
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<void> write_all_at(int fd, std::string_view data, off_t offset) {
  while (!data.empty()) {
    // pwrite leaves the descriptor's own offset unchanged; `offset` advances by what each call
    // wrote.
    const ssize_t written = ::pwrite(fd, data.data(), data.size(), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    data.remove_prefix(static_cast<std::size_t>(written));
    offset += written;
  }
  return {};
}

// Stops early only at end of file, when a read gives 0; asking 100 bytes at offset 4000 of a
// 4050-byte file returns 50.
Result<std::size_t> read_all_at(int fd, char* buffer, std::size_t size, off_t offset) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t got = ::pread(fd, buffer + used, size - used, offset + static_cast<off_t>(used));
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  return used;
}

Result<void> copy_contents(int from, int to) {
  // Rewinds `from` first, so the whole file is copied whatever was read before; `to` is written
  // from its current position.
  if (::lseek(from, 0, SEEK_SET) < 0) return os_failure(errno);
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return os_failure(errno);
    }
    if (got == 0) return {};
    if (auto written = write_all(to, std::string_view(buffer, static_cast<std::size_t>(got))); !written) {
      return written;
    }
  }
}

void sync_directory(int directory) {
  // The directory is opened again through "." so that it can be fsynced; any failure here is
  // ignored.
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

Result<Descriptor> open_picked(const PickedFile& file, int flags, mode_t mode) {
  // O_NOFOLLOW makes a link at the picked name fail with ELOOP, which open_refusal turns into a
  // forbidden path.
  const int fd = ::openat(file.directory_fd(), file.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return os_failure(errno);
  return Descriptor(fd);
}

Result<CreatedFile> create_beside(int directory, mode_t mode) {
  // Up to 16 names are tried, moving on only when a name already exists (EEXIST); any other error
  // stops the loop and is returned. O_EXCL makes creation fail rather than reuse an existing file,
  // and the leading dot of ".folvo-" hides the name.
  int error = EEXIST;
  for (int attempt = 0; attempt < 16 && error == EEXIST; ++attempt) {
    auto name = random_hex(4);
    if (!name) return std::move(name).failure();
    std::string file_name = ".folvo-" + *name;
    const int fd = ::openat(directory, file_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return CreatedFile{std::move(file_name), Descriptor(fd)};
    error = errno;
  }
  return os_failure(error);
}

}  // namespace folvo::bridge
