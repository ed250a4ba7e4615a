// The files the page may read and write: the ones the user picked in a dialog during this run.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace folvo::bridge {

class FileScope {
 public:
  // Adds one picked file: the path as given, the same path with its parent made canonical and,
  // when the path already exists, its fully resolved form.
  void allow(std::string_view path);

  // True when `path`, after following symbolic links and making it canonical, is one of the
  // allowed files. Never true for a relative path.
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex lock_;
  std::set<std::string, std::less<>> patterns_;
};

// The canonical form of an absolute path: resolved fully when it exists, else its canonical parent
// joined with its last component, else the path itself.
std::string resolve_path(std::string_view path);

}  // namespace folvo::bridge
