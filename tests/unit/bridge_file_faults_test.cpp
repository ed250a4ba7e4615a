// Writes and reads of picked files under faults: a full disk, a size limit and a folder that takes
// no new files; a pipe, a hard link or another file put at the picked name after the pick; paths
// longer than the system takes in one call.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/file_commands.h"
#include "bridge_test_support.h"
#include "result_text.h"

namespace folvo::bridge {
namespace {

using folvo::testing::body_of;
using folvo::testing::failure_of;
using testing::entries_in;
using testing::read_text;
using testing::ScratchFolder;
using testing::write_text;
namespace fs = std::filesystem;

Call write_call(const std::string& path, std::string body) {
  Call call{"fs.write_file", "application/octet-stream", std::move(body), {}};
  call.headers["path"] = path;
  return call;
}

Call read_call(const std::string& path) {
  return Call{"fs.read_file", "application/json", R"({"path":")" + path + R"("})", {}};
}

// Runs `body` in a child process, as the user `user` when given, and returns what it returned.
// A child that has not answered after a minute (a write waiting for good) is ended, and so is
// one that a size limit's signal would end.
std::string in_child(const std::function<std::string()>& body, std::optional<uid_t> user = std::nullopt) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(channel[0]);
    ::alarm(60);
    if (user && (::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(3);
    const std::string answer = body();
    [[maybe_unused]] const ssize_t sent = ::write(channel[1], answer.data(), answer.size());
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return "exited with " + std::to_string(WEXITSTATUS(status));
  return answer;
}

// A small memory file system of its own, filled up on demand; the test is skipped where none
// can be mounted (mounting needs the superuser).
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    std::string pattern = (fs::temp_directory_path() / "folvo-disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return;
    path_ = pattern;
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("size=" + size).c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) ::rmdir(path_.c_str());
  }
  bool mounted() const { return mounted_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Writes `name` until the disk has no room left.
  void fill(const std::string& name) const {
    const int fd = ::open((*this / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

 private:
  std::string path_;
  bool mounted_ = false;
};

std::string pattern_of(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 4096) % 251);
  return text;
}

// Where the new content cannot be had in full (no room, a size limit), the previous file stays
// byte for byte, whichever way the write goes: in place in a folder that takes no new files,
// through a hard link, or appended; where it can be, it is written.
TEST(BridgeFileFaults, AFailedWriteLeavesThePreviousFileByteForByte) {
  const uid_t user = 65534;
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small disk needs the superuser";
  enum class Way { kLockedFolder, kHardLink, kAppend };
  enum class Fault { kNone, kFullDisk, kSizeLimit };
  struct Case {
    const char* name;
    Way way;
    Fault fault;
    std::size_t new_size;
    bool written;
  };
  constexpr std::size_t kOld = 256 * 1024;
  const Case cases[] = {
      {"locked folder, full disk", Way::kLockedFolder, Fault::kFullDisk, 512 * 1024, false},
      {"locked folder, size limit", Way::kLockedFolder, Fault::kSizeLimit, 512 * 1024, false},
      {"locked folder, shorter content on a full disk", Way::kLockedFolder, Fault::kFullDisk, 100 * 1024, true},
      {"locked folder, room enough", Way::kLockedFolder, Fault::kNone, 512 * 1024, true},
      {"hard link, full disk", Way::kHardLink, Fault::kFullDisk, 512 * 1024, false},
      {"hard link, size limit", Way::kHardLink, Fault::kSizeLimit, 512 * 1024, false},
      {"hard link, shorter content on a full disk", Way::kHardLink, Fault::kFullDisk, 100 * 1024, true},
      {"append, full disk", Way::kAppend, Fault::kFullDisk, 128 * 1024, false},
      {"append, size limit", Way::kAppend, Fault::kSizeLimit, 128 * 1024, false},
  };
  for (const Case& c : cases) {
    SmallDisk disk("1m");
    if (!disk.mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    ::mkdir((disk / "folder").c_str(), 0777);
    const std::string target = disk / "folder/doc.pdf";
    const std::string old = pattern_of(kOld);
    write_text(target, old);
    ASSERT_EQ(::chown(target.c_str(), user, user), 0);
    if (c.way == Way::kHardLink) ::link(target.c_str(), (disk / "folder/other.pdf").c_str());
    if (c.fault == Fault::kFullDisk) disk.fill("filler");
    ::chmod((disk / "folder").c_str(), c.way == Way::kLockedFolder ? 0555 : 0777);
    FileScope scope;
    scope.allow(target);

    const std::string data(c.new_size, 'n');
    const std::string answer = in_child(
        [&] {
          if (c.fault == Fault::kSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kOld + 64 * 1024, kOld + 64 * 1024};
            ::setrlimit(RLIMIT_FSIZE, &limit);
          }
          Call call = write_call(target, data);
          if (c.way == Way::kAppend) call.headers["options"] = R"({"append":true})";
          return failure_of(write_file(call, scope));
        },
        user);
    const std::string expected = !c.written ? old : c.way == Way::kAppend ? old + data : data;
    if (c.written) {
      EXPECT_EQ(answer, "") << c.name;
    } else {
      EXPECT_TRUE(answer.rfind("failed to write bytes to file at path: " + target + " with error: ", 0) == 0)
          << c.name << ": " << answer;
    }
    EXPECT_TRUE(read_text(target) == expected) << c.name << ": " << read_text(target).size() << " bytes";
    if (c.way == Way::kHardLink) {
      EXPECT_TRUE(read_text(disk / "folder/other.pdf") == expected) << c.name;
    }
    EXPECT_EQ(entries_in(disk / "folder"), c.way == Way::kHardLink ? 2u : 1u) << c.name << ": a copy left behind";
  }
}

// The picked name must still stand for the picked regular file: what was put there since, by a
// rename, a link or a pipe, is refused before anything is written, and never waited on.
TEST(BridgeFileFaults, OnlyThePickedRegularFileIsWritten) {
  struct Case {
    const char* name;
    bool existed_at_pick;
    std::function<void(const ScratchFolder&)> change;  // after the pick
    std::string expected;                              // "" for written
  };
  const auto not_regular = [](const std::string& path) {
    return "failed to open file at path: " + path + " with error: Not a regular file";
  };
  const Case cases[] = {
      {"a pipe in place of the picked file", true,
       [](const ScratchFolder& f) {
         fs::remove(f / "doc.pdf");
         ::mkfifo((f / "doc.pdf").c_str(), 0600);
       },
       "not regular"},
      {"a pipe where nothing was picked", false,
       [](const ScratchFolder& f) { ::mkfifo((f / "doc.pdf").c_str(), 0600); }, "not regular"},
      {"a hard link to another file in place of the picked file", true,
       [](const ScratchFolder& f) {
         fs::remove(f / "doc.pdf");
         fs::create_hard_link(f / "other.txt", f / "doc.pdf");
       },
       "forbidden"},
      {"a hard link to another file where nothing was picked", false,
       [](const ScratchFolder& f) { fs::create_hard_link(f / "other.txt", f / "doc.pdf"); }, "forbidden"},
      {"the picked file given a second name since", true,
       [](const ScratchFolder& f) { fs::create_hard_link(f / "doc.pdf", f / "elsewhere.pdf"); }, "forbidden"},
      {"another file renamed over the picked one", true,
       [](const ScratchFolder& f) {
         write_text(f / "moved.pdf", "moved");
         fs::rename(f / "moved.pdf", f / "doc.pdf");
       },
       "forbidden"},
      {"the picked file unchanged", true, [](const ScratchFolder&) {}, ""},
      {"a new file where nothing was picked", false, [](const ScratchFolder& f) { write_text(f / "doc.pdf", "x"); },
       ""},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const std::string target = folder / "doc.pdf";
    write_text(folder / "other.txt", "other");
    if (c.existed_at_pick) write_text(target, "picked");
    FileScope scope;
    scope.allow(target);
    c.change(folder);
    const std::string answer = in_child([&] { return failure_of(write_file(write_call(target, "new"), scope)); });
    const std::string expected = c.expected == "not regular" ? not_regular(target)
                                 : c.expected == "forbidden" ? "forbidden path: " + target
                                                             : "";
    EXPECT_EQ(answer, expected) << c.name;
    EXPECT_EQ(read_text(folder / "other.txt"), "other") << c.name;
    if (expected.empty()) {
      EXPECT_EQ(read_text(target), "new") << c.name;
    }
  }
}

// After a save has put a new file under the picked name, that file is the picked one: saving
// again works, with or without other names for it.
TEST(BridgeFileFaults, ThePickedFileFollowsTheWritesThatReplaceIt) {
  ScratchFolder folder;
  const std::string target = folder / "doc.pdf";
  write_text(target, "old");
  FileScope scope;
  scope.allow(target);
  for (const char* content : {"first", "second"}) {
    ASSERT_EQ(body_of(write_file(write_call(target, content), scope)), "null") << content;
  }
  Call append = write_call(target, "+more");
  append.headers["options"] = R"({"append":true})";
  ASSERT_EQ(body_of(write_file(append, scope)), "null");
  ASSERT_EQ(body_of(write_file(write_call(target, "third"), scope)), "null");
  EXPECT_EQ(read_text(target), "third");
}

// Folders nested deeper than a path the system takes at once (4096 bytes), made and removed one
// level at a time.
class DeepFolder {
 public:
  DeepFolder() {
    path_ = scratch_.path();
    int fd = ::open(path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; level < 24; ++level) {
      const std::string name = std::string(200, static_cast<char>('a' + level));
      ::mkdirat(fd, name.c_str(), 0755);
      const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      fd = next;
      path_ += "/" + name;
      names_.push_back(name);
    }
    fd_ = fd;
  }
  ~DeepFolder() {
    remove_below(::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), 0);
    ::close(fd_);
  }
  const std::string& path() const { return path_; }
  int fd() const { return fd_; }
  void write(const std::string& name, const std::string& text) const {
    const int file = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    [[maybe_unused]] const ssize_t written = ::write(file, text.data(), text.size());
    ::close(file);
  }
  std::string read(const std::string& name) const {
    const int file = ::openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC);
    std::string text(1 << 16, '\0');
    const ssize_t got = ::read(file, text.data(), text.size());
    ::close(file);
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
  }

 private:
  // Empties and removes the levels from `level` down; `fd` is the folder that holds that level.
  void remove_below(int fd, std::size_t level) {
    if (level < names_.size()) {
      remove_below(::openat(fd, names_[level].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), level + 1);
      ::unlinkat(fd, names_[level].c_str(), AT_REMOVEDIR);
    } else {
      for (const char* name : {"doc.pdf", "link.pdf", "new.pdf"}) ::unlinkat(fd, name, 0);
    }
    ::close(fd);
  }

  ScratchFolder scratch_;
  std::string path_;
  std::vector<std::string> names_;
  int fd_ = -1;
};

TEST(BridgeFileFaults, PathsLongerThanTheSystemTakesAtOnceAreReadAndWritten) {
  DeepFolder deep;
  ASSERT_GT(deep.path().size(), 4096u);
  deep.write("doc.pdf", "deep content");
  ASSERT_EQ(::symlinkat("doc.pdf", deep.fd(), "link.pdf"), 0);
  FileScope scope;
  for (const char* name : {"doc.pdf", "link.pdf", "new.pdf"}) scope.allow(deep.path() + "/" + name);

  EXPECT_EQ(body_of(read_file(read_call(deep.path() + "/doc.pdf"), scope)), "deep content");
  // A link at the end of such a path is followed when it is picked, like any other.
  EXPECT_EQ(body_of(read_file(read_call(deep.path() + "/link.pdf"), scope)), "deep content");
  EXPECT_EQ(body_of(write_file(write_call(deep.path() + "/doc.pdf", "rewritten"), scope)), "null");
  EXPECT_EQ(body_of(write_file(write_call(deep.path() + "/new.pdf", "created"), scope)), "null");
  EXPECT_EQ(deep.read("doc.pdf"), "rewritten");
  EXPECT_EQ(deep.read("new.pdf"), "created");
  // Only what was picked: the folder's other files stay out of reach.
  EXPECT_EQ(failure_of(read_file(read_call(deep.path() + "/other.pdf"), scope)),
            "forbidden path: " + deep.path() + "/other.pdf");
}

}  // namespace
}  // namespace folvo::bridge
