#include "bridge/file_scope.h"

#include <climits>
#include <cstdlib>
#include <optional>

namespace folvo::bridge {
namespace {

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// `path` with its parent directory made canonical, when the parent exists.
std::optional<std::string> with_canonical_parent(std::string_view path) {
  const auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string parent = slash == 0 ? "/" : std::string(path.substr(0, slash));
  const auto canonical = real_path(parent);
  if (!canonical) return std::nullopt;
  const std::string_view name = path.substr(slash + 1);
  return (*canonical == "/" ? std::string() : *canonical) + "/" + std::string(name);
}

}  // namespace

std::string resolve_path(std::string_view path) {
  const std::string text(path);
  if (auto resolved = real_path(text)) return *resolved;
  if (auto parent = with_canonical_parent(path)) return *parent;
  return text;
}

void FileScope::allow(std::string_view path) {
  if (path.empty() || path.front() != '/') return;
  std::lock_guard guard(lock_);
  patterns_.emplace(path);
  if (auto parent = with_canonical_parent(path)) patterns_.insert(std::move(*parent));
  if (auto resolved = real_path(std::string(path))) patterns_.insert(std::move(*resolved));
}

bool FileScope::contains(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  std::lock_guard guard(lock_);
  return patterns_.count(resolve_path(path)) != 0;
}

}  // namespace folvo::bridge
