// The read-file and write-file commands: argument rules, the file scope, and the I/O itself.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "bridge/file_scope.h"

namespace folvo::bridge {

// The path a `path` argument names: a plain path as it is, a "file:" URL decoded. Nothing when it
// is a URL that names no local file.
std::optional<std::string> path_from_argument(std::string_view argument);

// True when one of the path's components is "..".
bool has_parent_component(std::string_view path);

// The largest file the read command answers with: the reply holds it whole in memory. A larger
// one is refused as a file that cannot be opened ("File too large").
inline constexpr std::size_t kMaxReadBytes = std::size_t{2} * 1024 * 1024 * 1024;

// Reads a picked file whole; only regular files, up to kMaxReadBytes.
Reply read_file(const Call& call, const FileScope& scope);
Reply write_file(const Call& call, const FileScope& scope);

// The refusal a write gets from its path header alone (the same texts write_file gives), checked
// before its body is read; nothing when the path may be written.
std::optional<std::string> refuse_write_target(const Call& call, const FileScope& scope);

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  bool truncate = true;
  std::optional<unsigned> mode;  // permission bits for a file that is created
};

// The options header: nothing unless it is a JSON object whose known fields have the right types.
std::optional<WriteOptions> parse_write_options(std::string_view header);

// Writes `data` to the picked file `target` (shown as `path` in failure texts) so that the
// previous content survives any failure: into a temporary file beside it, renamed over it in the
// same directory. A file with other hard links is rewritten in place instead (a copy kept until
// done), and so are appends and files that are not regular. A created file gets `mode` without
// set-id, sticky and world-write bits. Returns the failure text, or nothing.
std::optional<std::string> write_picked_file(const PickedFile& target, std::string_view path, std::string_view data,
                                             const WriteOptions& options);

// The same for a path resolved now.
std::optional<std::string> write_whole_file(const std::string& path, std::string_view data,
                                            const WriteOptions& options);

}  // namespace folvo::bridge
