// Writing a picked file so that its previous content survives any failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/file_scope.h"
#include "result.h"

namespace folvo::bridge {

struct WriteOptions {
  bool append = false;
  bool create = true;
  bool create_new = false;
  bool truncate = true;
  std::optional<unsigned> mode;  // permission bits for a file that is created
};

// Writes `data` to the picked file `target` (shown as `path` in failure texts): into a temporary
// file beside it, renamed over it in the same directory. A file with other hard links is
// rewritten in place instead, and so is a file in a folder where nothing can be created; appends
// add to the file. Whichever way, a failure leaves the previous content byte for byte. Only a
// regular file is written, never waiting on what was opened, and only the picked one: a link,
// another file or the picked one with a changed link count found under its name is refused. A
// created file gets `mode` without set-id, sticky and world-write bits. A failure's message is
// the text the page is given.
Result<void> write_picked_file(const PickedFile& target, std::string_view path, std::string_view data,
                               const WriteOptions& options);

// The same for a path resolved now.
Result<void> write_whole_file(const std::string& path, std::string_view data, const WriteOptions& options);

}  // namespace folvo::bridge
