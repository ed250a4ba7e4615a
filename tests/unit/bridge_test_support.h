// A scratch folder for the bridge's file tests, removed with everything in it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace folvo::bridge::testing {

// Owns one freshly made folder under the system temp directory for the object's lifetime, and
// deletes it with its contents when destroyed.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "folvo-bridge-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX inside the buffer itself, so the pattern must be a
    // writable string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // Full owner rights come back first, so a test that narrowed the folder's permissions cannot
    // stop its removal; errors go to the ignored code instead of throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline std::size_t entries_in(const std::string& folder) {
  std::size_t count = 0;
  // Counts only the folder's direct entries, not those of its subfolders.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

}  // namespace folvo::bridge::testing
