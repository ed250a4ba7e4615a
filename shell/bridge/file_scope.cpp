#include "bridge/file_scope.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "bridge/posix_file.h"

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

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

std::string resolve_path(std::string_view path) {
  const std::string text(path);
  if (auto resolved = real_path(text)) return *resolved;
  if (auto parent = with_canonical_parent(path)) return *parent;
  return text;
}

std::optional<PickedFile> pick_now(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const std::string resolved = resolve_path(path);
  const auto slash = resolved.rfind('/');
  const std::string directory = slash == 0 ? "/" : resolved.substr(0, slash);
  std::string name = resolved.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const int fd = ::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return PickedFile{os_failure(errno), std::move(name)};
  return PickedFile{std::make_shared<const Directory>(fd), std::move(name)};
}

void FileScope::allow(std::string_view path) {
  auto picked = pick_now(path);
  if (!picked) return;
  std::lock_guard guard(lock_);
  files_.insert_or_assign(std::string(path), *picked);
  if (auto parent = with_canonical_parent(path)) files_.insert_or_assign(std::move(*parent), *picked);
  files_.insert_or_assign(resolve_path(path), *picked);
}

std::optional<PickedFile> FileScope::find(std::string_view path) const {
  if (path.empty() || path.front() != '/') return std::nullopt;
  // The canonical parent is worked out outside the lock; whatever it gives, only a picked file
  // can be found.
  const auto parent = with_canonical_parent(path);
  std::lock_guard guard(lock_);
  if (const auto found = files_.find(path); found != files_.end()) return found->second;
  if (parent) {
    if (const auto found = files_.find(*parent); found != files_.end()) return found->second;
  }
  return std::nullopt;
}

}  // namespace folvo::bridge
