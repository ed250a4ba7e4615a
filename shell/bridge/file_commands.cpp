#include "bridge/file_commands.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "bridge/admission.h"
#include "bridge/json.h"
#include "bridge/large_buffer.h"
#include "bridge/posix_file.h"
#include "text_codec.h"

namespace folvo::bridge {
namespace {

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
Result<ReadRequest> parse_read_options(const JsonValue* options) {
  ReadRequest request;
  if (!options || options->is_null()) return request;
  if (!options->as_object()) return Failure{"invalid type: expected an object"};
  if (const JsonValue* size = options->member("size"); size && !size->is_null()) {
    if (!size->as_bool()) return Failure{"invalid type: `size` must be a boolean"};
    request.size_only = *size->as_bool();
  }
  for (const auto& [name, field] : {std::pair{"offset", &request.offset}, std::pair{"length", &request.length}}) {
    const JsonValue* member = options->member(name);
    if (!member || member->is_null()) continue;
    *field = byte_count(*member);
    if (!*field) return Failure{"invalid value: `" + std::string(name) + "` must be a whole number of bytes"};
  }
  if (request.offset.has_value() != request.length.has_value()) {
    return Failure{"invalid value: `offset` and `length` go together"};
  }
  if (request.length && *request.length > kMaxReadBytes) {
    return Failure{"invalid value: `length` is over the read limit"};
  }
  if (const JsonValue* version = options->member("version"); version && !version->is_null()) {
    if (!version->as_string()) return Failure{"invalid type: `version` must be a text"};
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
Result<Reply> reading_in_memory(const std::string& path, Read read) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return Failure{read_failure(path, ENOMEM)};
  } catch (const std::length_error&) {
    return Failure{read_failure(path, ENOMEM)};
  }
}

// Reads `length` bytes from `offset` (fewer at the end of the file).
Result<Reply> read_range(int fd, const std::string& path, std::uint64_t offset, std::uint64_t length,
                         std::uint64_t file_size) {
  const std::uint64_t available = offset >= file_size ? 0 : std::min(length, file_size - offset);
  return reading_in_memory(path, [&]() -> Result<Reply> {
    std::string data;
    reserve_large(data, static_cast<std::size_t>(available));
    data.resize(static_cast<std::size_t>(available));
    std::size_t used = 0;
    while (used < data.size()) {
      const ssize_t got =
          ::pread(fd, data.data() + used, std::min(data.size() - used, kReadPiece), static_cast<off_t>(offset + used));
      if (got < 0) {
        if (errno == EINTR) continue;
        return Failure{read_failure(path, errno)};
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
Result<Reply> read_picked_file(const PickedFile& picked, const std::string& path, const ReadRequest& request) {
  struct stat info {};
  if (::fstatat(picked.directory_fd(), picked.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(info.st_mode)) return Failure{forbidden(path)};
    if (S_ISDIR(info.st_mode)) return Failure{open_failure(path, EISDIR)};
    if (!S_ISREG(info.st_mode)) return Failure{not_regular_failure(path)};
  }
  auto opened = open_picked(picked, O_RDONLY | O_NONBLOCK);
  if (!opened) return Failure{open_refusal(path, opened.failure().code)};
  const Descriptor file = std::move(opened).value();
  if (::fstat(file.get(), &info) != 0) return Failure{open_failure(path, errno)};
  if (S_ISDIR(info.st_mode)) return Failure{open_failure(path, EISDIR)};
  if (!S_ISREG(info.st_mode)) return Failure{not_regular_failure(path)};
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxReadBytes) {
    return Failure{open_failure(path, EFBIG)};
  }
  if (request.version && *request.version != file_version(info)) {
    return Failure{read_failure(path, ESTALE)};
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
  return reading_in_memory(path, [&]() -> Result<Reply> {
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
        return Failure{read_failure(path, errno)};
      }
      if (got == 0) break;
      used += static_cast<std::size_t>(got);
      if (used > kMaxReadBytes) return Failure{read_failure(path, EFBIG)};
    }
    data.resize(used);
    return Reply::bytes(std::move(data));
  });
}

// The path a write's `path` header names, or why it names none.
Result<std::string> write_target(const Call& call) {
  const auto header = call.headers.find("path");
  if (header == call.headers.end() || header->second.empty()) return Failure{"missing file path"};
  const std::string decoded = percent_decode(header->second);
  if (!is_valid_utf8(decoded)) return Failure{"path is not a valid UTF-8"};
  auto path = path_from_argument(decoded);
  if (!path || path->empty()) return Failure{"missing file path"};
  if (has_parent_component(*path)) return Failure{std::string(kTraversalText)};
  return std::move(*path);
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

Result<Reply> read_file(const Call& call, const FileScope& scope) {
  const auto invalid = [&](std::string_view reason) {
    return Failure{invalid_args_text("path", call.command, reason)};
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
  if (!picked) return Failure{forbidden(*path)};
  if (!picked->directory) return Failure{open_failure(*path, picked->directory.failure().code)};
  const auto request = parse_read_options(args->member("options"));
  if (!request) return Failure{invalid_args_text("options", call.command, request.error())};
  return read_picked_file(*picked, *path, *request);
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

Result<Reply> write_file(const Call& call, const FileScope& scope) {
  std::string_view data;
  std::string converted;
  if (call.content_type == kBytesType) {
    data = call.body;
  } else {
    // A JSON array of byte values is taken too.
    const auto value = call.content_type == kJsonType ? parse_json(call.body) : std::nullopt;
    const JsonArray* array = value ? value->as_array() : nullptr;
    if (!array) return Failure{"unexpected invoke body"};
    converted.reserve(array->size());
    for (const JsonValue& item : *array) {
      const double* number = item.as_number();
      if (!number || *number < 0 || *number > 255 || std::floor(*number) != *number) {
        return Failure{"unexpected invoke body"};
      }
      converted.push_back(static_cast<char>(static_cast<unsigned char>(*number)));
    }
    data = converted;
  }

  const auto path = write_target(call);
  if (!path) return path.failure();

  WriteOptions options;
  if (const auto found = call.headers.find("options"); found != call.headers.end()) {
    if (auto parsed = parse_write_options(found->second)) options = *parsed;
  }
  const auto picked = scope.find(*path);
  if (!picked) return Failure{forbidden(*path)};
  if (auto written = write_picked_file(*picked, *path, data, options); !written) return std::move(written).failure();
  return Reply::json("null");
}

Result<void> check_write_target(const Call& call, const FileScope& scope) {
  const auto path = write_target(call);
  if (!path) return path.failure();
  if (!scope.contains(*path)) return Failure{forbidden(*path)};
  return {};
}

}  // namespace folvo::bridge
