#include "bridge/file_commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <variant>

#include "bridge/admission.h"
#include "bridge/json.h"
#include "bridge/large_buffer.h"
#include "bridge/random_token.h"
#include "text_codec.h"

namespace folvo::bridge {
namespace {

std::string os_error(int error) {
  char buffer[256];
  return ::strerror_r(error, buffer, sizeof buffer);
}

std::string open_failure(std::string_view path, int error) {
  return "failed to open file at path: " + std::string(path) + " with error: " + os_error(error);
}

std::string read_failure(std::string_view path, int error) {
  return "failed to read file as text at path: " + std::string(path) + " with error: " + os_error(error);
}

std::string write_failure(std::string_view path, int error) {
  return "failed to write bytes to file at path: " + std::string(path) + " with error: " + os_error(error);
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Closes now; the error number of a failed close, or 0.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

// Writes everything; 0 or the error number.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void sync_directory(int directory) {
  const int fd = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string forbidden(std::string_view path) { return "forbidden path: " + std::string(path); }

std::string not_regular_failure(std::string_view path) {
  return "failed to open file at path: " + std::string(path) + " with error: Not a regular file";
}

// Permission bits for a file the write creates: no set-user or set-group identity, no sticky
// bit, and never writable by everybody.
mode_t creation_mode(const WriteOptions& options) { return options.mode.value_or(0666) & 0775; }

// Opens the picked file itself; a link put in its place since it was picked is refused.
int open_picked(const PickedFile& file, int flags, mode_t mode = 0) {
  return ::openat(file.directory->fd(), file.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::optional<std::string> write_in_place(const PickedFile& target, std::string_view shown_path, std::string_view data,
                                          const WriteOptions& options) {
  int flags = O_WRONLY | (options.append ? O_APPEND : 0);
  if (options.truncate && !options.append) flags |= O_TRUNC;
  if (options.create || options.create_new) flags |= O_CREAT;
  if (options.create_new) flags |= O_EXCL;
  Descriptor file(open_picked(target, flags, creation_mode(options)));
  if (file.get() < 0) return errno == ELOOP ? forbidden(shown_path) : open_failure(shown_path, errno);
  struct stat before {};
  const bool measured = options.append && ::fstat(file.get(), &before) == 0 && S_ISREG(before.st_mode);
  if (const int error = write_all(file.get(), data)) {
    // A failed append leaves the file as long as it was.
    if (measured) [[maybe_unused]]
      const int ignored = ::ftruncate(file.get(), before.st_size);
    return write_failure(shown_path, error);
  }
  if (::fsync(file.get()) != 0 && errno != EINVAL) return write_failure(shown_path, errno);
  if (const int error = file.close()) return write_failure(shown_path, error);
  return std::nullopt;
}

// Copies what `from` holds from its start into `to`; 0 or the error number.
int copy_contents(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) < 0) return errno;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (got == 0) return 0;
    if (const int error = write_all(to, std::string_view(buffer, static_cast<std::size_t>(got)))) return error;
  }
}

// A file with several hard links is rewritten where it is, so that every link sees the new
// content; a copy of the old content is kept beside it until the write is done, and put back
// when the write fails.
std::optional<std::string> rewrite_linked_file(const PickedFile& target, std::string_view shown_path,
                                               std::string_view data) {
  Descriptor file(open_picked(target, O_RDWR));
  if (file.get() < 0) return errno == ELOOP ? forbidden(shown_path) : open_failure(shown_path, errno);
  const int directory = target.directory->fd();
  std::string copy_name;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    copy_name = ".folvo-" + random_hex(4);
    fd = ::openat(directory, copy_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return open_failure(shown_path, errno);
  Descriptor copy(fd);
  const auto drop_copy = [&] { ::unlinkat(directory, copy_name.c_str(), 0); };
  if (const int error = copy_contents(file.get(), copy.get()); error != 0 || ::fsync(copy.get()) != 0) {
    drop_copy();
    return write_failure(shown_path, error ? error : errno);
  }
  int error = ::ftruncate(file.get(), 0) == 0 ? 0 : errno;
  if (!error && ::lseek(file.get(), 0, SEEK_SET) < 0) error = errno;
  if (!error) error = write_all(file.get(), data);
  if (!error && ::fsync(file.get()) != 0 && errno != EINVAL) error = errno;
  if (error) {
    if (::ftruncate(file.get(), 0) == 0 && ::lseek(file.get(), 0, SEEK_SET) == 0) {
      copy_contents(copy.get(), file.get());
      ::fsync(file.get());
    }
    drop_copy();
    return write_failure(shown_path, error);
  }
  drop_copy();
  return std::nullopt;
}

// What a read asks for, from its `options` argument: the whole file (no options), its size and
// version (`size: true`), or `length` bytes from `offset`. `version`, when given, must be the
// version of the file opened now: a file replaced or changed between the reads of one opening
// fails them instead of mixing two files.
struct ReadRequest {
  bool size_only = false;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> length;
  std::optional<std::string> version;
};

// A whole number from 0 up to 2^53 (what a page's number holds exactly).
std::optional<std::uint64_t> byte_count(const JsonValue& value) {
  const double* number = value.as_number();
  if (!number || *number < 0 || *number > 9007199254740992.0 || std::floor(*number) != *number) return std::nullopt;
  return static_cast<std::uint64_t>(*number);
}

// The read's options, or the reason they are refused.
std::variant<ReadRequest, std::string> parse_read_options(const JsonValue* options) {
  ReadRequest request;
  if (!options || options->is_null()) return request;
  if (!options->as_object()) return std::string("invalid type: expected an object");
  if (const JsonValue* size = options->member("size"); size && !size->is_null()) {
    if (!size->as_bool()) return std::string("invalid type: `size` must be a boolean");
    request.size_only = *size->as_bool();
  }
  for (const auto& [name, field] : {std::pair{"offset", &request.offset}, std::pair{"length", &request.length}}) {
    const JsonValue* member = options->member(name);
    if (!member || member->is_null()) continue;
    *field = byte_count(*member);
    if (!*field) return "invalid value: `" + std::string(name) + "` must be a whole number of bytes";
  }
  if (request.offset.has_value() != request.length.has_value()) {
    return std::string("invalid value: `offset` and `length` go together");
  }
  if (request.length && *request.length > kMaxReadBytes) {
    return std::string("invalid value: `length` is over the read limit");
  }
  if (const JsonValue* version = options->member("version"); version && !version->is_null()) {
    if (!version->as_string()) return std::string("invalid type: `version` must be a text");
    request.version = *version->as_string();
  }
  return request;
}

// Tells one state of a file from another: the same file (device, inode) with the same size and
// modification time.
std::string file_version(const struct stat& info) {
  char text[96];
  std::snprintf(text, sizeof text, "%jx-%jx-%jx-%jx.%lx", static_cast<std::uintmax_t>(info.st_dev),
                static_cast<std::uintmax_t>(info.st_ino), static_cast<std::uintmax_t>(info.st_size),
                static_cast<std::uintmax_t>(info.st_mtim.tv_sec), static_cast<unsigned long>(info.st_mtim.tv_nsec));
  return text;
}

// The whole content of the picked file, read in pieces of at most this size.
constexpr std::size_t kReadPiece = 4 * 1024 * 1024;

// Runs a read that makes room for what it reads: not getting the memory is a read failure like
// any other, never the end of the program.
template <typename Read>
Reply reading_in_memory(const std::string& path, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return Reply::error(read_failure(path, ENOMEM));
  } catch (const std::length_error&) {
    return Reply::error(read_failure(path, ENOMEM));
  }
}

// Reads `length` bytes from `offset` (fewer at the end of the file).
Reply read_range(int fd, const std::string& path, std::uint64_t offset, std::uint64_t length, std::uint64_t file_size) {
  const std::uint64_t available = offset >= file_size ? 0 : std::min(length, file_size - offset);
  return reading_in_memory(path, [&] {
    std::string data;
    reserve_large(data, static_cast<std::size_t>(available));
    data.resize(static_cast<std::size_t>(available));
    std::size_t used = 0;
    while (used < data.size()) {
      const ssize_t got =
          ::pread(fd, data.data() + used, std::min(data.size() - used, kReadPiece), static_cast<off_t>(offset + used));
      if (got < 0) {
        if (errno == EINTR) continue;
        return Reply::error(read_failure(path, errno));
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
    }
    data.resize(used);
    return Reply::bytes(std::move(data));
  });
}

// Only a regular file is read: a device or a pipe may never end or never answer. The type is
// checked before opening (opening some devices already does something), and again on what was
// opened, which is opened without waiting for a writer in case a pipe was put there meanwhile.
Reply read_picked_file(const PickedFile& picked, const std::string& path, const ReadRequest& request) {
  struct stat info {};
  if (::fstatat(picked.directory->fd(), picked.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return Reply::error(forbidden(path));
    if (S_ISDIR(info.st_mode)) return Reply::error(open_failure(path, EISDIR));
    if (!S_ISREG(info.st_mode)) return Reply::error(not_regular_failure(path));
  }
  Descriptor file(open_picked(picked, O_RDONLY | O_NONBLOCK));
  if (file.get() < 0) return Reply::error(errno == ELOOP ? forbidden(path) : open_failure(path, errno));
  if (::fstat(file.get(), &info) != 0) return Reply::error(open_failure(path, errno));
  if (S_ISDIR(info.st_mode)) return Reply::error(open_failure(path, EISDIR));
  if (!S_ISREG(info.st_mode)) return Reply::error(not_regular_failure(path));
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxReadBytes) {
    return Reply::error(open_failure(path, EFBIG));
  }
  if (request.version && *request.version != file_version(info)) {
    return Reply::error(read_failure(path, ESTALE));
  }
  if (request.size_only) {
    return Reply::json(R"({"size":)" + std::to_string(info.st_size) + R"(,"version":")" + file_version(info) + R"("})");
  }
  const int flags = ::fcntl(file.get(), F_GETFL);
  if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
  if (request.offset) {
    return read_range(file.get(), path, *request.offset, *request.length, static_cast<std::uint64_t>(info.st_size));
  }

  // A buffer of the measured size; a file that grows meanwhile is read on in pieces up to the
  // limit.
  return reading_in_memory(path, [&] {
    std::string data;
    const auto expected = static_cast<std::size_t>(info.st_size);
    reserve_large(data, expected + 1);
    data.resize(expected);
    std::size_t used = 0;
    for (;;) {
      if (used == data.size()) {
        // The spare byte reserved past the measured size comes first: a file that has not grown
        // ends there, without a larger buffer and a copy into it.
        const std::size_t grown =
            data.capacity() > used ? data.capacity() : std::min(used + kReadPiece, kMaxReadBytes + 1);
        if (grown > data.capacity()) data.reserve(std::min(std::max(grown, 2 * data.capacity()), kMaxReadBytes + 1));
        data.resize(grown);
      }
      const ssize_t got = ::read(file.get(), data.data() + used, std::min(data.size() - used, kReadPiece));
      if (got < 0) {
        if (errno == EINTR) continue;
        return Reply::error(read_failure(path, errno));
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
      if (used > kMaxReadBytes) return Reply::error(read_failure(path, EFBIG));
    }
    data.resize(used);
    return Reply::bytes(std::move(data));
  });
}

}  // namespace

std::string invalid_args_text(std::string_view arg, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(arg) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::optional<std::string> path_from_argument(std::string_view argument) {
  constexpr std::string_view kFileScheme = "file://";
  if (argument.substr(0, 5) != "file:") return std::string(argument);
  if (argument.substr(0, kFileScheme.size()) != kFileScheme) return std::nullopt;
  std::string_view rest = argument.substr(kFileScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return percent_decode(rest);
}

bool has_parent_component(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = path.find('/', start);
    const auto component = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (component == "..") return true;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

Reply read_file(const Call& call, const FileScope& scope) {
  const auto invalid = [&](std::string_view reason) {
    return Reply::error(invalid_args_text("path", call.command, reason));
  };
  const auto args = parse_json(call.body);
  const JsonValue* argument = args ? args->member("path") : nullptr;
  if (!argument) return invalid("missing required key path");
  const std::string* text = argument->as_string();
  if (!text) return invalid("invalid type: expected a path or a file URL");
  const auto path = path_from_argument(*text);
  if (!path) return invalid("invalid value: a URL that names no local file");
  // A JSON text is UTF-8; a file URL may name any file, as the file-system's bytes escaped.
  if (has_parent_component(*path)) return invalid(kTraversalText);
  const auto picked = scope.find(*path);
  if (!picked) return Reply::error(forbidden(*path));
  if (!picked->directory) return Reply::error(open_failure(*path, picked->directory_error));
  const auto request = parse_read_options(args->member("options"));
  if (const auto* reason = std::get_if<std::string>(&request)) {
    return Reply::error(invalid_args_text("options", call.command, *reason));
  }
  return read_picked_file(*picked, *path, std::get<ReadRequest>(request));
}

std::optional<WriteOptions> parse_write_options(std::string_view header) {
  const auto value = parse_json(header);
  if (!value || !value->as_object()) return std::nullopt;
  WriteOptions options;
  const auto flag = [&](std::string_view name, bool& out) {
    const JsonValue* member = value->member(name);
    if (!member || member->is_null()) return true;
    if (!member->as_bool()) return false;
    out = *member->as_bool();
    return true;
  };
  if (!flag("append", options.append) || !flag("create", options.create) || !flag("createNew", options.create_new) ||
      !flag("truncate", options.truncate)) {
    return std::nullopt;
  }
  if (const JsonValue* mode = value->member("mode"); mode && !mode->is_null()) {
    const double* number = mode->as_number();
    if (!number || *number < 0 || *number > 07777 || std::floor(*number) != *number) return std::nullopt;
    options.mode = static_cast<unsigned>(*number);
  }
  return options;
}

std::optional<std::string> write_whole_file(const std::string& path, std::string_view data,
                                            const WriteOptions& options) {
  const auto picked = pick_now(path);
  if (!picked) return forbidden(path);
  return write_picked_file(*picked, path, data, options);
}

std::optional<std::string> write_picked_file(const PickedFile& target, std::string_view path, std::string_view data,
                                             const WriteOptions& options) {
  if (!target.directory) return open_failure(path, target.directory_error);
  const int directory = target.directory->fd();
  struct stat existing {};
  const bool exists = ::fstatat(directory, target.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  // The picked file was resolved when it was picked: a link there now was put in its place since.
  if (exists && S_ISLNK(existing.st_mode)) return forbidden(path);
  if (exists && S_ISDIR(existing.st_mode)) return open_failure(path, EISDIR);
  if (exists && options.create_new) return open_failure(path, EEXIST);
  if (!exists && !options.create && !options.create_new) return open_failure(path, ENOENT);
  // Appending keeps what is there anyway, and a device or pipe cannot be replaced by a rename.
  if (options.append || (exists && !S_ISREG(existing.st_mode))) {
    return write_in_place(target, path, data, options);
  }
  // A rename would split a hard link from the others.
  if (exists && existing.st_nlink > 1) return rewrite_linked_file(target, path, data);

  // A short temporary name beside the target, so that a target name as long as the system
  // allows can still be written.
  std::string temporary;
  int fd = -1;
  const mode_t mode = exists ? (existing.st_mode & 0777) : creation_mode(options);
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = ".folvo-" + random_hex(4);
    fd = ::openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  exists ? 0600 : mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int error = errno;
    // A folder the user may not create files in, holding a file the user may write: the only
    // way left is to rewrite that file where it is.
    if (exists && (error == EACCES || error == EPERM)) return write_in_place(target, path, data, options);
    return open_failure(path, error);
  }
  Descriptor file(fd);
  const auto fail = [&](int error) {
    ::unlinkat(directory, temporary.c_str(), 0);
    return write_failure(path, error);
  };
  if (exists) {
    // Keeping the owner needs privileges; the group is kept when the user belongs to it.
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
      [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
    }
    ::fchmod(fd, mode);
  }
  if (const int error = write_all(fd, data)) return fail(error);
  if (::fsync(fd) != 0) return fail(errno);
  if (const int error = file.close()) return fail(error);
  if (::renameat(directory, temporary.c_str(), directory, target.name.c_str()) != 0) return fail(errno);
  sync_directory(directory);
  return std::nullopt;
}

Reply write_file(const Call& call, const FileScope& scope) {
  std::string_view data;
  std::string converted;
  if (call.content_type == kBytesType) {
    data = call.body;
  } else {
    // A JSON array of byte values is taken too.
    const auto value = call.content_type == kJsonType ? parse_json(call.body) : std::nullopt;
    const JsonArray* array = value ? value->as_array() : nullptr;
    if (!array) return Reply::error("unexpected invoke body");
    converted.reserve(array->size());
    for (const JsonValue& item : *array) {
      const double* number = item.as_number();
      if (!number || *number < 0 || *number > 255 || std::floor(*number) != *number) {
        return Reply::error("unexpected invoke body");
      }
      converted.push_back(static_cast<char>(static_cast<unsigned char>(*number)));
    }
    data = converted;
  }

  const auto header = call.headers.find("path");
  if (header == call.headers.end() || header->second.empty()) return Reply::error("missing file path");
  const std::string decoded = percent_decode(header->second);
  if (!is_valid_utf8(decoded)) return Reply::error("path is not a valid UTF-8");
  const auto path = path_from_argument(decoded);
  if (!path || path->empty()) return Reply::error("missing file path");
  if (has_parent_component(*path)) return Reply::error(std::string(kTraversalText));

  WriteOptions options;
  if (const auto found = call.headers.find("options"); found != call.headers.end()) {
    if (auto parsed = parse_write_options(found->second)) options = *parsed;
  }
  const auto picked = scope.find(*path);
  if (!picked) return Reply::error(forbidden(*path));
  if (auto failure = write_picked_file(*picked, *path, data, options)) return Reply::error(std::move(*failure));
  return Reply::json("null");
}

std::optional<std::string> refuse_write_target(const Call& call, const FileScope& scope) {
  const auto header = call.headers.find("path");
  if (header == call.headers.end() || header->second.empty()) return "missing file path";
  const std::string decoded = percent_decode(header->second);
  if (!is_valid_utf8(decoded)) return "path is not a valid UTF-8";
  const auto path = path_from_argument(decoded);
  if (!path || path->empty()) return "missing file path";
  if (has_parent_component(*path)) return std::string(kTraversalText);
  if (!scope.contains(*path)) return forbidden(*path);
  return std::nullopt;
}

}  // namespace folvo::bridge
