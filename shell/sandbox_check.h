// Whether the web process can be put in WebKit's bubblewrap sandbox here: bubblewrap is installed
// and the system lets an ordinary process make the namespaces it needs (some containers and
// hardened kernels refuse user namespaces). Trying takes a process start, tens to hundreds of
// milliseconds, so the answer is kept for the rest of the boot in the user's cache directory,
// keyed by the kernel's boot id: a later start of the same boot reads it instead of trying again.
// No toolkit: GLib only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace folvo::sandbox_check {

// The kept answer in `record` (the text of the cache file) if it was kept in the boot `boot_id`;
// nothing for another boot, an empty boot id or a record that is not one.
std::optional<bool> read_record(std::string_view record, std::string_view boot_id);

// The text of the cache file for `available` in the boot `boot_id`.
std::string make_record(std::string_view boot_id, bool available);

struct Answer {
  bool available = false;
  std::string reason;  // why not, when not available
};

// Tries the same kind of sandbox once: bubblewrap making every namespace over a read-only root.
// Blocks until it has run.
Answer try_sandbox();

// The answer for this boot: the kept one from `cache_file` when there is one for this boot (and,
// for a yes, bubblewrap is still installed), else a fresh try whose answer is kept there (the
// folder is made if need be; a cache that cannot be written only costs the next start a try).
Answer answer_for_this_boot(const std::string& cache_file);

}  // namespace folvo::sandbox_check
