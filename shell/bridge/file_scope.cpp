#include "bridge/file_scope.h"

#include <fcntl.h>
#include <sys/stat.h>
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

// Opens the directory `path` names. A path the system refuses as too long is walked one
// component at a time from the root, each opened in the one before (links on the way followed
// as the system follows them).
int open_directory(const std::string& path) {
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != ENAMETOOLONG) return fd;
  int current = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = 0;
  while (current >= 0 && start < path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    const int next = ::openat(current, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int error = errno;
    ::close(current);
    current = next;
    errno = error;
  }
  return current;
}

// Links followed at the end of a path too long to be made canonical at once.
constexpr int kMaxLinks = 40;

std::optional<PickedFile> pick(std::string_view path, int links) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  const std::string resolved = resolve_path(path);
  const auto slash = resolved.rfind('/');
  const std::string directory = slash == 0 ? "/" : resolved.substr(0, slash);
  std::string name = resolved.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const int fd = open_directory(directory);
  if (fd < 0) return PickedFile{os_failure(errno), std::move(name)};
  PickedFile picked{std::make_shared<const Directory>(fd), std::move(name)};
  struct stat info {};
  if (::fstatat(fd, picked.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return picked;
  // A path too long to be made canonical still has its last link followed now, like any other.
  if (S_ISLNK(info.st_mode) && resolved.size() >= PATH_MAX && links < kMaxLinks) {
    std::string target(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(fd, picked.name.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return picked;
    target.resize(static_cast<std::size_t>(length));
    return pick(target.front() == '/' ? target : directory + "/" + target, links + 1);
  }
  if (S_ISREG(info.st_mode)) picked.identity->set(FileIdentity{info.st_dev, info.st_ino, info.st_nlink});
  return picked;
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

std::optional<PickedFile> pick_now(std::string_view path) { return pick(path, 0); }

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
