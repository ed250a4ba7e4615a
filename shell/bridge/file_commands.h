// The read-file and write-file commands: their argument rules, the file scope, and the reads.
// Writes go through safe_write.h, the system calls under both through posix_file.h.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call.h"
#include "bridge/file_scope.h"
#include "bridge/safe_write.h"
#include "result.h"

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
Result<Reply> read_file(const Call& call, const FileScope& scope);
Result<Reply> write_file(const Call& call, const FileScope& scope);

// The refusal a write gets from its path header alone (the same texts write_file gives), checked
// before its body is read.
Result<void> check_write_target(const Call& call, const FileScope& scope);

// The options header: nothing unless it is a JSON object whose known fields have the right types.
std::optional<WriteOptions> parse_write_options(std::string_view header);

}  // namespace folvo::bridge
