// The file scope, the read-file and write-file commands with their failure texts, and the
// write that never loses the previous file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

#include "bridge/commands.h"
#include "bridge/file_commands.h"
#include "bridge/json.h"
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

// Unlike the same-named helper used for the fault tests, this one takes the whole JSON argument
// text, so cases can send malformed or wrongly typed arguments as well as a path.
Call read_call(const std::string& json) { return Call{"fs.read_file", "application/json", json, {}}; }

// The path goes in the "path" header and the content in the body; an empty `path_header` leaves
// the header out entirely, which is how the "missing file path" case is built.
Call write_call(const std::string& path_header, std::string body, std::string type = "application/octet-stream") {
  Call call{"fs.write_file", std::move(type), std::move(body), {}};
  if (!path_header.empty()) call.headers["path"] = path_header;
  return call;
}

// The text is wrapped in double quotes with no escaping, so it is only used on the scratch paths
// these tests build.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A path counts as reachable only if it resolves to a file picked through `allow`, whichever
// spelling of its parent folder is used; siblings, the folder itself, relative paths and the empty
// string never count.
TEST(BridgeFileScope, OnlyThePickedFilesAreReachable) {
  ScratchFolder folder;
  fs::create_directory(folder / "docs");
  fs::create_directory(folder / "elsewhere");
  write_text(folder / "docs/picked.pdf", "p");
  write_text(folder / "docs/sibling.pdf", "s");
  write_text(folder / "elsewhere/secret.txt", "x");
  fs::create_directory_symlink(folder / "docs", folder / "docs-link");
  fs::create_symlink(folder / "docs/picked.pdf", folder / "docs/alias.pdf");

  FileScope scope;
  // Picked through `docs-link`, so the cases below that name it through `docs` expect the parent
  // to have been resolved to the real folder when it was picked.
  scope.allow(folder / "docs-link/picked.pdf");  // picked through a linked folder
  scope.allow(folder / "docs/new.pdf");          // a save target that does not exist yet

  const std::pair<std::string, bool> cases[] = {
      {folder / "docs-link/picked.pdf", true},
      {folder / "docs/picked.pdf", true},  // the same file with a canonical parent
      {folder / "docs/./picked.pdf", true},
      {folder / "docs/alias.pdf", false},  // links are followed when picking, never after
      {folder / "docs/new.pdf", true},
      {folder / "docs-link/new.pdf", true},
      {folder / "docs/sibling.pdf", false},  // same folder, never picked
      {folder / "docs", false},              // the folder itself
      {folder / "docs/", false},
      {folder / "elsewhere/secret.txt", false},
      {"docs/picked.pdf", false},  // relative
      {"", false},
  };
  // For example, `docs/alias.pdf` is a link to the picked file but still yields false, because
  // only the picked name's folder is resolved, never a link at its last component.
  for (const auto& [path, expected] : cases) EXPECT_EQ(scope.contains(path), expected) << path;

  // A picked file later replaced by a link to somewhere else opens nothing, for reading or writing.
  fs::remove(folder / "docs/picked.pdf");
  // The picked name now links to `secret.txt`; both spellings of it must be refused as forbidden,
  // and the secret must stay unchanged by the refused write.
  fs::create_symlink(folder / "elsewhere/secret.txt", folder / "docs/picked.pdf");
  for (const std::string& path :
       std::vector<std::string>{folder / "docs/picked.pdf", folder / "docs-link/picked.pdf"}) {
    EXPECT_EQ(failure_of(read_file(read_call("{\"path\":" + quoted(path) + "}"), scope)), "forbidden path: " + path);
    EXPECT_EQ(failure_of(write_file(write_call(path, "overwritten"), scope)), "forbidden path: " + path);
  }
  EXPECT_EQ(read_text(folder / "elsewhere/secret.txt"), "x");
  // Nor does a folder renamed away and replaced by a link: the picked folder stays the one.
  fs::remove(folder / "docs/picked.pdf");
  write_text(folder / "docs/picked.pdf", "p2");
  fs::rename(folder / "docs", folder / "docs-old");
  fs::create_directory_symlink(folder / "elsewhere", folder / "docs");
  // `docs` now links to `elsewhere`, which has no picked.pdf, yet the read returns "p2" from
  // `docs-old`; this shows the scope keeps reaching the folder it resolved at pick time, not
  // whatever the name points to now.
  EXPECT_EQ(body_of(read_file(read_call("{\"path\":" + quoted(folder / "docs/picked.pdf") + "}"), scope)), "p2");
}

// A second thread keeps swapping the picked name between the real file and a link to the secret,
// so reads land at every point of the swap.
TEST(BridgeFileScope, SwappingThePickedPathForALinkNeverReachesTheOtherFile) {
  ScratchFolder folder;
  write_text(folder / "secret.txt", "SECRET");
  write_text(folder / "picked.pdf", "picked");
  FileScope scope;
  scope.allow(folder / "picked.pdf");
  std::atomic<bool> stop = false;
  // Each loop makes a link, moves the picked file aside, renames the link onto the picked name,
  // then moves the file back over it; `symlink` can succeed again because the previous rename
  // consumed `link.tmp`.
  std::thread flipper([&] {
    const std::string link = folder / "link.tmp", moved = folder / "picked.keep";
    while (!stop) {
      ::symlink((folder / "secret.txt").c_str(), link.c_str());
      ::rename((folder / "picked.pdf").c_str(), moved.c_str());
      ::rename(link.c_str(), (folder / "picked.pdf").c_str());
      ::rename(moved.c_str(), (folder / "picked.pdf").c_str());
    }
  });
  // Only `leaked` must stay zero; a read that meets the link mid-swap may be refused, but `read`
  // must be above zero so that refusing everything cannot pass.
  int read = 0, refused = 0, leaked = 0;
  const std::string request = "{\"path\":" + quoted(folder / "picked.pdf") + "}";
  for (int i = 0; i < 10000; ++i) {
    const std::string body = body_of(read_file(read_call(request), scope));
    if (body == "picked")
      ++read;
    else if (body.find("SECRET") != std::string::npos)
      ++leaked;
    else
      ++refused;
    // Every hundredth round also writes through the racing name; the content is unchanged, so a
    // read returning "picked" stays meaningful, and the final check shows no write went through
    // the link to the secret.
    if (i % 100 == 0) std::ignore = write_file(write_call(folder / "picked.pdf", "picked"), scope);
  }
  stop = true;
  flipper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(read, 0);
  EXPECT_EQ(read_text(folder / "secret.txt"), "SECRET");
  (void)refused;
}

// With the creation mask set to 0, the asked modes are trimmed by the writer itself: for example
// 07777 becomes 0775, losing the setuid, setgid and sticky bits and write-by-others, and 0666
// becomes 0664.
TEST(BridgeWriteFile, ModesLongNamesAppendsAndHardLinks) {
  ScratchFolder folder;
  // The old mask is kept and restored once the mode checks are done, so later files in this test
  // are made with the usual mask.
  const mode_t mask = ::umask(0);
  const std::pair<unsigned, unsigned> modes[] = {
      {07777, 0775}, {04755, 0755}, {0666, 0664}, {0600, 0600}, {01777, 0775},
  };
  for (const auto& [asked, expected] : modes) {
    WriteOptions options;
    options.mode = asked;
    const std::string path = folder / ("mode-" + std::to_string(asked));
    ASSERT_EQ(failure_of(write_whole_file(path, "x", options)), "") << asked;
    struct stat info {};
    ::stat(path.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, expected) << std::oct << asked;
  }
  // A file that already was writable by everybody stays so.
  write_text(folder / "shared.txt", "old");
  ::chmod((folder / "shared.txt").c_str(), 0666);
  // The existing file's 0666 survives the rewrite even though a new file asked for 0666 would get
  // 0664, so an existing file's mode is kept rather than recomputed.
  ASSERT_EQ(failure_of(write_whole_file(folder / "shared.txt", "new", {})), "");
  struct stat shared {};
  ::stat((folder / "shared.txt").c_str(), &shared);
  EXPECT_EQ(shared.st_mode & 07777, 0666u);
  ::umask(mask);

  // The longest name the system takes can be written, new and over an existing file.
  const std::string longest = folder / (std::string(251, 'n') + ".pdf");
  // 251 characters plus ".pdf" make a 255-byte name; it is written twice, first as a new file and
  // then over the existing one.
  ASSERT_EQ(failure_of(write_whole_file(longest, "first", {})), "");
  ASSERT_EQ(failure_of(write_whole_file(longest, "second", {})), "");
  EXPECT_EQ(read_text(longest), "second");

  // Saving over a hard-linked file keeps the link: both names show the new content.
  write_text(folder / "a.pdf", "old content");
  fs::create_hard_link(folder / "a.pdf", folder / "b.pdf");
  ASSERT_EQ(failure_of(write_whole_file(folder / "a.pdf", "new", {})), "");
  EXPECT_EQ(read_text(folder / "b.pdf"), "new");
  EXPECT_EQ(fs::hard_link_count(folder / "a.pdf"), 2u);
  // There are five mode files, plus shared.txt, the long name, a.pdf and b.pdf; any extra entry
  // would be a temporary that was left behind.
  EXPECT_EQ(entries_in(folder.path()), std::size(modes) + 4);  // no copy left behind
}

// A size limit of 4096 bytes makes both writes of 64 KiB fail part way, once appending to a
// 3000-byte file and once rewriting a file that has a second name.
TEST(BridgeWriteFile, AFailedAppendOrLinkedRewriteLeavesTheOldContent) {
  ScratchFolder folder;
  write_text(folder / "log.txt", std::string(3000, 'o'));
  write_text(folder / "a.pdf", std::string(3000, 'a'));
  fs::create_hard_link(folder / "a.pdf", folder / "b.pdf");
  // With SIGXFSZ ignored, crossing the file size limit makes `write` fail with EFBIG instead of
  // ending the test process; the old handler and limit are put back right after the two writes.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  rlimit limit{}, original{};
  ::getrlimit(RLIMIT_FSIZE, &original);
  limit = original;
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  WriteOptions append;
  append.append = true;
  const auto appended = write_whole_file(folder / "log.txt", std::string(64 * 1024, 'n'), append);
  const auto rewritten = write_whole_file(folder / "a.pdf", std::string(64 * 1024, 'n'), {});
  ::setrlimit(RLIMIT_FSIZE, &original);
  ::sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_FALSE(appended);
  EXPECT_FALSE(rewritten);
  EXPECT_EQ(read_text(folder / "log.txt"), std::string(3000, 'o'));
  EXPECT_EQ(read_text(folder / "b.pdf"), std::string(3000, 'a'));
  // There are exactly log.txt, a.pdf and b.pdf, so the failed rewrite left no partial copy beside
  // them.
  EXPECT_EQ(entries_in(folder.path()), 3u);
}

TEST(BridgeFileScope, PathArgumentsAndParentComponents) {
  // Percent escapes decode to raw bytes, and a `localhost` host, a query and a fragment are
  // dropped; any other host and a URL with no `//` give no path at all.
  const std::pair<std::string, std::optional<std::string>> urls[] = {
      {"/plain/path.pdf", "/plain/path.pdf"},      {"file:///home/u/a%20b%C3%A9.pdf", "/home/u/a b\xC3\xA9.pdf"},
      {"file://localhost/x.pdf", "/x.pdf"},        {"file:///x.pdf?query#frag", "/x.pdf"},
      {"file://server/share/x.pdf", std::nullopt}, {"file:relative.pdf", std::nullopt},
  };
  for (const auto& [argument, expected] : urls) EXPECT_EQ(path_from_argument(argument), expected) << argument;

  // Only a whole ".." component counts, so ".." inside a longer name such as "..b" or "b.." and a
  // "." component do not.
  const std::pair<std::string, bool> parents[] = {
      {"/a/../b", true},   {"..", true},        {"../x", true},    {"/a/..", true},
      {"/a/..b/c", false}, {"/a/b../c", false}, {"/a/./b", false}, {"/a/...", false},
  };
  for (const auto& [path, expected] : parents) EXPECT_EQ(has_parent_component(path), expected) << path;
}

// A read returns the file's bytes untouched (NULs and 0xff included) as octet-stream; every
// refusal and failure returns a fixed text, naming the path as it was sent.
TEST(BridgeReadFile, ReturnsExactBytesOrTheRefusal) {
  ScratchFolder folder;
  // The explicit length of 14 keeps the embedded NUL and the bytes after it in the string.
  const std::string binary("%PDF-1.7\n\0\xff\xfe\r\n", 14);
  write_text(folder / "a.pdf", binary);
  write_text(folder / "other.pdf", "o");
  fs::create_directory(folder / "dir");
  // Files that are no PDF to read whole: one far over the size limit (sparse, so it costs no
  // disk), a PDF name linked to an endless device, and a pipe with nobody writing.
  write_text(folder / "huge.pdf", "");
  // 100 << 30 is 100 GiB of holes; reading it is refused at open as "File too large", before any
  // byte is read.
  fs::resize_file(folder / "huge.pdf", std::uintmax_t{100} << 30);
  fs::create_symlink("/dev/zero", folder / "zero.pdf");
  ASSERT_EQ(::mkfifo((folder / "pipe.pdf").c_str(), 0600), 0);
  FileScope scope;
  for (const char* name : {"a.pdf", "gone.pdf", "dir", "huge.pdf", "zero.pdf", "pipe.pdf"}) scope.allow(folder / name);

  const auto ok = read_file(read_call("{\"path\":" + quoted(folder / "a.pdf") + "}"), scope);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->content_type, "application/octet-stream");
  EXPECT_EQ(ok->body, binary);
  EXPECT_EQ(body_of(read_file(read_call("{\"path\":" + quoted("file://" + (folder / "a.pdf")) + "}"), scope)), binary);

  const std::string traversal =
      "invalid args `path` for command `fs.read_file`: cannot traverse directory, rewrite the path without the use of "
      "`../`";
  const std::pair<std::string, std::string> failures[] = {
      {"{}", "invalid args `path` for command `fs.read_file`: missing required key path"},
      {"[1,2]", "invalid args `path` for command `fs.read_file`: missing required key path"},
      {"{\"path\": 7}", "invalid args `path` for command `fs.read_file`: invalid type: expected a path or a file URL"},
      {"{\"path\":" + quoted(folder / "dir/../a.pdf") + "}", traversal},
      {"{\"path\":" + quoted(folder / "other.pdf") + "}", "forbidden path: " + (folder / "other.pdf")},
      {"{\"path\":" + quoted(folder / "gone.pdf") + "}",
       "failed to open file at path: " + (folder / "gone.pdf") + " with error: No such file or directory"},
      {"{\"path\":" + quoted(folder / "dir") + "}",
       "failed to open file at path: " + (folder / "dir") + " with error: Is a directory"},
      {"{\"path\":" + quoted(folder / "huge.pdf") + "}",
       "failed to open file at path: " + (folder / "huge.pdf") + " with error: File too large"},
      {"{\"path\":" + quoted(folder / "zero.pdf") + "}",
       "failed to open file at path: " + (folder / "zero.pdf") + " with error: Not a regular file"},
      {"{\"path\":" + quoted(folder / "pipe.pdf") + "}",
       "failed to open file at path: " + (folder / "pipe.pdf") + " with error: Not a regular file"},
  };
  for (const auto& [body, text] : failures) EXPECT_EQ(failure_of(read_file(read_call(body), scope)), text) << body;

  // A name that is not UTF-8 reaches the shell as a file URL, and only that way.
  write_text(folder / "caf\xE9.pdf", "latin-1 name");
  scope.allow(folder / "caf\xE9.pdf");
  // The percent escape `%E9` gives back the raw byte in the file's name, so a name that no UTF-8
  // text can spell is still reached through a file URL.
  EXPECT_EQ(body_of(read_file(read_call("{\"path\":" + quoted("file://" + (folder / "caf%E9.pdf")) + "}"), scope)),
            "latin-1 name");

  // Opens, then fails on the first read.
  scope.allow("/proc/self/mem");
  // Offset 0 of this file is not mapped in the process, so opening it works and the first read
  // fails with EIO, which shows the read failure text being used.
  EXPECT_EQ(failure_of(read_file(read_call(R"({"path": "/proc/self/mem"})"), scope)),
            "failed to read file as text at path: /proc/self/mem with error: Input/output error");
}

// A `size` request answers with JSON holding the size and a version; later piece reads that pass
// that version fail once the file has been replaced.
TEST(BridgeReadFile, PiecesSizeAndVersionOfAFileBeingOpened) {
  ScratchFolder folder;
  std::string content;
  // The byte pattern i*7 % 251 makes each offset easy to tell apart, so a piece taken from the
  // wrong offset would not compare equal.
  for (int i = 0; i < 10000; ++i) content += static_cast<char>(i * 7 % 251);
  write_text(folder / "a.pdf", content);
  FileScope scope;
  scope.allow(folder / "a.pdf");
  const auto read = [&](const std::string& options) {
    return read_file(read_call("{\"path\":" + quoted(folder / "a.pdf") + ",\"options\":" + options + "}"), scope);
  };

  const auto size = read(R"({"size": true})");
  ASSERT_TRUE(size) << size.error();
  EXPECT_EQ(size->content_type, "application/json");
  const auto answer = parse_json(size->body);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->member("size")->as_number(), 10000);
  const std::string version = *answer->member("version")->as_string();
  // The version is passed back unchanged in each piece read below, so all of those reads are tied
  // to the file as it was when its size was asked.
  const std::string same = ",\"version\":" + quoted(version);

  // offset, length: the bytes expected
  const std::tuple<std::string, std::size_t, std::size_t> pieces[] = {
      {"0", 0, 100},       {"9990", 9990, 10},  // the last bytes
      {"9990", 9990, 100},                      // past the end: only what is there
      {"10000", 10000, 0},                      // at the end
      {"20000", 20000, 0},                      // beyond it
      {"5000", 5000, 0},                        // nothing asked for
  };
  // The expected bytes follow `substr`: from 9990 with length 100 only the 10 bytes that remain
  // are returned, and any offset at or past 10000 gives an empty body.
  for (const auto& [offset, from, length] : pieces) {
    const std::string options = "{\"offset\":" + offset + ",\"length\":" + std::to_string(length) + same + "}";
    EXPECT_EQ(body_of(read(options)), from >= content.size() ? "" : content.substr(from, length)) << options;
  }
  EXPECT_EQ(body_of(read("null")), content);
  EXPECT_EQ(body_of(read("{}")), content);

  const std::string invalid = "invalid args `options` for command `fs.read_file`: ";
  // Each option is checked for type and for a whole number of bytes; `offset` and `length` must
  // come together, and 4294967296 (2^32) is over the read limit.
  const std::pair<std::string, std::string> refused[] = {
      {"7", invalid + "invalid type: expected an object"},
      {R"({"size": 1})", invalid + "invalid type: `size` must be a boolean"},
      {R"({"offset": -1, "length": 1})", invalid + "invalid value: `offset` must be a whole number of bytes"},
      {R"({"offset": 0.5, "length": 1})", invalid + "invalid value: `offset` must be a whole number of bytes"},
      {R"({"offset": 0, "length": "9"})", invalid + "invalid value: `length` must be a whole number of bytes"},
      {R"({"offset": 0})", invalid + "invalid value: `offset` and `length` go together"},
      {R"({"offset": 0, "length": 4294967296})", invalid + "invalid value: `length` is over the read limit"},
      {R"({"version": 3})", invalid + "invalid type: `version` must be a text"},
  };
  for (const auto& [options, text] : refused) EXPECT_EQ(failure_of(read(options)), text) << options;

  // A file changed or replaced since its size was asked fails the reads that name the old version.
  const std::string stale =
      "failed to read file as text at path: " + (folder / "a.pdf") + " with error: Stale file handle";
  // b.pdf holds the same bytes and is renamed over a.pdf, so only the file's identity changes; the
  // old version still fails both kinds of request, while a read with no version succeeds.
  write_text(folder / "b.pdf", content);
  fs::rename(folder / "b.pdf", folder / "a.pdf");
  EXPECT_EQ(failure_of(read("{\"offset\":0,\"length\":10" + same + "}")), stale);
  EXPECT_EQ(failure_of(read("{\"size\":true" + same + "}")), stale);
  EXPECT_EQ(body_of(read("{\"offset\":0,\"length\":10}")), content.substr(0, 10));
}

// The child limits its address space to its current size plus 256 MiB, so the buffer for a 1 GiB
// file cannot be had; the child exits 0 only if the failure text matches.
TEST(BridgeReadFile, MemoryThatCannotBeHadIsAReadFailure) {
  // A file under the size limit, read by a process that may not grow by that much: the read
  // fails with a text instead of ending the process.
  ScratchFolder folder;
  write_text(folder / "big.pdf", "");
  // 1 << 30 is 1 GiB of holes: small enough to pass the size check that refused huge.pdf, but
  // larger than the memory room the child allows itself.
  fs::resize_file(folder / "big.pdf", std::uintmax_t{1} << 30);
  FileScope scope;
  scope.allow(folder / "big.pdf");
  const std::string expected =
      "failed to read file as text at path: " + (folder / "big.pdf") + " with error: Cannot allocate memory";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    // The first field of statm is the program's size in pages; multiplying it by the page size
    // gives bytes, and 256 << 20 adds 256 MiB on top.
    const rlim_t room = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (256 << 20);
    const rlimit limit{room, room};
    // Exit code 3 marks a limit that could not be set, which is distinct from 1, a wrong or
    // missing failure text.
    if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(3);
    const auto reply = read_file(read_call("{\"path\":" + quoted(folder / "big.pdf") + "}"), scope);
    ::_exit(failure_of(reply) == expected ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal, for example by an allocation it could not survive, fails here
  // instead of being counted as a wrong text.
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A device may never take the bytes or never answer: it is refused before anything is written
// (a full disk has its own test with the other faults).
TEST(BridgeWriteFile, ADeviceIsRefusedBeforeAnythingIsWritten) {
  FileScope scope;
  // /dev/full is a character device, so the write must stop at the regular-file check before any
  // byte is sent to it.
  scope.allow("/dev/full");
  EXPECT_EQ(failure_of(write_file(write_call("/dev/full", "bytes"), scope)),
            "failed to open file at path: /dev/full with error: Not a regular file");
}

// Every case below is refused and leaves the folder empty; after that, the accepted forms of the
// path header and body are written and read back.
TEST(BridgeWriteFile, ArgumentRulesAndFailureTexts) {
  ScratchFolder folder;
  FileScope scope;
  scope.allow(folder / "out.pdf");
  scope.allow(folder / "missing-folder/out.pdf");
  const std::string target = folder / "out.pdf";

  const struct {
    Call call;
    std::string text;
  } cases[] = {
      {write_call(target, "{\"a\":1}", "application/json"), "unexpected invoke body"},
      {write_call(target, "[1, 256]", "application/json"), "unexpected invoke body"},
      {write_call(target, "[1.5]", "application/json"), "unexpected invoke body"},
      {write_call(target, "text", "text/plain"), "unexpected invoke body"},
      {write_call("", "x"), "missing file path"},
      {write_call("%2Ftmp%2F%FF.pdf", "x"), "path is not a valid UTF-8"},
      {write_call(folder / "a/../out.pdf", "x"),
       "cannot traverse directory, rewrite the path without the use of `../`"},
      {write_call(folder / "other.pdf", "x"), "forbidden path: " + (folder / "other.pdf")},
      {write_call(folder / "missing-folder/out.pdf", "x"),
       "failed to open file at path: " + (folder / "missing-folder/out.pdf") +
           " with error: No such file or directory"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(write_file(c.call, scope)), c.text);
    // The refusals that the path header alone gives come before the body is read too.
    if (const auto early = check_write_target(c.call, scope); !early) {
      EXPECT_EQ(early.error(), c.text);
    }
  }
  // None of the refused calls, including the one with a missing parent folder, may leave a file or
  // a temporary behind.
  EXPECT_FALSE(fs::exists(target));
  EXPECT_EQ(entries_in(folder.path()), 0u);

  // The path header is percent-encoded; a file URL and a JSON byte array are taken too.
  std::string encoded;
  // Only '/' is escaped, as %2F, so the rest of the scratch path goes through decoding unchanged.
  for (const char c : target) encoded += c == '/' ? std::string("%2F") : std::string(1, c);
  EXPECT_EQ(body_of(write_file(write_call(encoded, std::string("\0\x01\xff", 3)), scope)), "null");
  EXPECT_EQ(read_text(target), std::string("\0\x01\xff", 3));
  EXPECT_EQ(body_of(write_file(write_call("file%3A%2F%2F" + encoded, "[37,80,68,70]", "application/json"), scope)),
            "null");
  EXPECT_EQ(read_text(target), "%PDF");
  EXPECT_EQ(body_of(write_file(write_call(target, ""), scope)), "null");
  EXPECT_EQ(read_text(target), "");
}

TEST(BridgeWriteFile, OptionsHeader) {
  // The defaults create and truncate, and neither append nor insist on a new file.
  const auto defaults = parse_write_options("{}");
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->create && defaults->truncate && !defaults->append && !defaults->create_new);
  // 384 is octal 0600, so the mode is given as a plain JSON number.
  const auto options = parse_write_options(R"({"append": true, "createNew": false, "mode": 384})");
  ASSERT_TRUE(options);
  EXPECT_TRUE(options->append);
  EXPECT_EQ(options->mode, 0600u);
  // Every one of these fails to parse, yet `write_file` given "undefined" below still writes with
  // the defaults, so a header that does not parse does not stop a write.
  for (const char* broken : {"", "undefined", "null", "[]", "{\"append\": 1}", "{\"mode\": -1}", "{\"mode\": 1.5}"}) {
    EXPECT_FALSE(parse_write_options(broken)) << broken;
  }

  ScratchFolder folder;
  FileScope scope;
  scope.allow(folder / "log.txt");
  write_text(folder / "log.txt", "one ");
  Call append = write_call(folder / "log.txt", "two");
  append.headers["options"] = R"({"append": true})";
  EXPECT_EQ(body_of(write_file(append, scope)), "null");
  EXPECT_EQ(read_text(folder / "log.txt"), "one two");
  Call exclusive = write_call(folder / "log.txt", "three");
  exclusive.headers["options"] = R"({"createNew": true})";
  EXPECT_EQ(failure_of(write_file(exclusive, scope)),
            "failed to open file at path: " + (folder / "log.txt") + " with error: File exists");
  Call unparsable = write_call(folder / "log.txt", "four");
  unparsable.headers["options"] = "undefined";  // defaults: cut and rewrite
  EXPECT_EQ(body_of(write_file(unparsable, scope)), "null");
  EXPECT_EQ(read_text(folder / "log.txt"), "four");
}

// A write through a link replaces the file the link points to, keeps that file's mode, and leaves
// the link and the folder exactly as they were.
TEST(BridgeAtomicWrite, KeepsPermissionsFollowsLinksAndLeavesNoTemporary) {
  ScratchFolder folder;
  fs::create_directory(folder / "real");
  write_text(folder / "real/doc.pdf", "old");
  ::chmod((folder / "real/doc.pdf").c_str(), 0640);
  fs::create_symlink(folder / "real/doc.pdf", folder / "link.pdf");

  // The link is followed, so the new content lands in real/doc.pdf and any temporary would be made
  // in `real`, which is why `real` is counted below.
  ASSERT_EQ(failure_of(write_whole_file(folder / "link.pdf", "new content", {})), "");
  EXPECT_TRUE(fs::is_symlink(folder / "link.pdf"));  // the link stays a link
  EXPECT_EQ(read_text(folder / "real/doc.pdf"), "new content");
  struct stat info {};
  ::stat((folder / "real/doc.pdf").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(entries_in(folder / "real"), 1u);

  // A new file gets the usual permissions, reduced by the file-creation mask.
  const mode_t mask = ::umask(022);
  ASSERT_EQ(failure_of(write_whole_file(folder / "fresh.pdf", "x", {})), "");
  ::umask(mask);
  ::stat((folder / "fresh.pdf").c_str(), &info);
  // With no mode asked, a new file is made 0666 less the mask 022, which gives 0644.
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  WriteOptions with_mode;
  with_mode.mode = 0600;
  ASSERT_EQ(failure_of(write_whole_file(folder / "private.pdf", "x", with_mode)), "");
  ::stat((folder / "private.pdf").c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

// The 3000-byte original fits under the 4096-byte limit, but the 64 KiB replacement does not, so
// the write fails part way through.
TEST(BridgeAtomicWrite, AWriteThatFailsPartWayKeepsThePreviousFile) {
  ScratchFolder folder;
  const std::string target = folder / "doc.pdf";
  const std::string previous(3000, 'o');
  write_text(target, previous);

  // Make the disk "full" after 4 KiB: the write of 64 KiB fails midway with EFBIG.
  struct sigaction ignore {
  }, saved{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &saved);
  rlimit limit{}, original{};
  ::getrlimit(RLIMIT_FSIZE, &original);
  limit = original;
  // Only the soft limit is lowered, so the hard limit still allows putting the original back two
  // lines later.
  limit.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  const auto failure = write_whole_file(target, std::string(64 * 1024, 'n'), {});
  ::setrlimit(RLIMIT_FSIZE, &original);
  ::sigaction(SIGXFSZ, &saved, nullptr);

  EXPECT_EQ(failure_of(failure), "failed to write bytes to file at path: " + target + " with error: File too large");
  EXPECT_EQ(read_text(target), previous);
  // The folder holds only doc.pdf, still with its previous bytes, so nothing written before the
  // failure is left around.
  EXPECT_EQ(entries_in(folder.path()), 1u);  // no temporary left behind
}

// A directory at the target name gets the open failure text and is kept, not replaced by a file.
TEST(BridgeAtomicWrite, RefusesToReplaceADirectory) {
  ScratchFolder folder;
  fs::create_directory(folder / "dir.pdf");
  EXPECT_EQ(failure_of(write_whole_file(folder / "dir.pdf", "x", {})),
            "failed to open file at path: " + (folder / "dir.pdf") + " with error: Is a directory");
  EXPECT_TRUE(fs::is_directory(folder / "dir.pdf"));
}

// The user owns the file but cannot add names to the 0555 folder: the file must still be rewritten
// in place, while a new file there must be refused.
TEST(BridgeAtomicWrite, AFileInAFolderTheUserCannotWriteIsRewrittenInPlace) {
  ScratchFolder folder;
  fs::create_directory(folder / "locked");
  write_text(folder / "locked/doc.pdf", "old");
  ::chmod(folder.path().c_str(), 0755);
  ::chmod((folder / "locked").c_str(), 0555);
  // The superuser ignores permissions: run the write as an ordinary user who owns only the file.
  const uid_t user = ::geteuid() == 0 ? 65534 : ::geteuid();
  // Run as root, the file is handed to uid 65534 so that the child, after dropping to that user,
  // really is stopped by the folder's permissions.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((folder / "locked/doc.pdf").c_str(), user, user), 0);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is set before the user, because after `setuid` the process can no longer change
    // its group.
    if (::geteuid() == 0 && (::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(3);
    const bool rewritten = write_whole_file(folder / "locked/doc.pdf", "new", {}).ok();
    // Creating a new name in the locked folder has to fail, which shows the user truly lacks write
    // permission on the folder.
    const bool refused_new = !write_whole_file(folder / "locked/other.pdf", "x", {}).ok();
    ::_exit(rewritten && refused_new ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::chmod((folder / "locked").c_str(), 0755);
  // The folder was given back 0755 just before this, whatever the child did, and exit status 0
  // means both the in-place rewrite and the refusal held.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(read_text(folder / "locked/doc.pdf"), "new");
  EXPECT_FALSE(fs::exists(folder / "locked/other.pdf"));
}

}  // namespace
}  // namespace folvo::bridge
