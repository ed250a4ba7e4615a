// The POSIX calls under the file commands: an owned descriptor, whole writes and copies, opening
// a picked file, and the failure texts the page is given for them.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <utility>

#include "bridge/file_scope.h"
#include "result.h"

namespace folvo::bridge {

// The system's description of an error number ("No such file or directory").
std::string os_error(int error);
// A failure carrying `error` and its description.
Failure os_failure(int error);

// "failed to open file at path: {path} with error: {description}", and the same for reads and
// writes.
std::string open_failure(std::string_view path, int error);
std::string read_failure(std::string_view path, int error);
std::string write_failure(std::string_view path, int error);
std::string not_regular_failure(std::string_view path);
// "forbidden path: {path}": outside the file scope, or a link where the picked file was.
std::string forbidden(std::string_view path);
// Why opening the picked file `path` failed: a link in its place (ELOOP) is forbidden.
std::string open_refusal(std::string_view path, int error);

// An open file descriptor, closed with its owner.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept;
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor();
  int get() const { return fd_; }
  // Closes now, reporting what a failed close says (a write the system had deferred).
  Result<void> close();

 private:
  int fd_ = -1;
};

// Writes all of `data`, going on after interruptions.
Result<void> write_all(int fd, std::string_view data);

// Writes all of `data` at `offset`, going on after interruptions.
Result<void> write_all_at(int fd, std::string_view data, off_t offset);

// Reads `size` bytes from `offset` into `buffer`; fewer only at the end of the file.
Result<std::size_t> read_all_at(int fd, char* buffer, std::size_t size, off_t offset);

// Copies what `from` holds, from its start, into `to`.
Result<void> copy_contents(int from, int to);

// Flushes a directory's entries (a rename in it) to the disk; failures are not reported.
void sync_directory(int directory);

// Opens the picked file itself; a link put in its place since it was picked is refused (ELOOP).
Result<Descriptor> open_picked(const PickedFile& file, int flags, mode_t mode = 0);

// A new file with a short random name in `directory`, created only if no such name exists, for
// reading and writing with `mode`.
struct CreatedFile {
  std::string name;
  Descriptor file;
};
Result<CreatedFile> create_beside(int directory, mode_t mode);

}  // namespace folvo::bridge
