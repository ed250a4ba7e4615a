/*
 * Checks how the data directory is chosen from the XDG data home, the home folder and an
 * application id. It also checks that creating it makes any missing parents, accepts an existing
 * folder, and reports a blocked path with both its message and errno.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "data_directory.h"

namespace {

using folvo::data_directory_for;

TEST(DataDirectory, FollowsTheBaseDirectoryRules) {
  struct Case {
    std::optional<std::string_view> xdg;
    const char* expected;
  };
  // An unset, empty or relative XDG value falls back to home/.local/share; a trailing slash on an
  // absolute one is not doubled.
  const Case cases[] = {
      {std::nullopt, "/home/ana/.local/share/app.folvo.folvopdf"},
      {"/data/ana", "/data/ana/app.folvo.folvopdf"},
      {"/data/ana/", "/data/ana/app.folvo.folvopdf"},
      {"", "/home/ana/.local/share/app.folvo.folvopdf"},
      {"relative/dir", "/home/ana/.local/share/app.folvo.folvopdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_directory_for(c.xdg, "/home/ana", "app.folvo.folvopdf"), c.expected) << (c.xdg ? *c.xdg : "(unset)");
  }
}

TEST(DataDirectory, CreatesMissingParentsAndReportsWhatStopsIt) {
  // The process id keeps separate runs from sharing a root, and remove_all first clears anything
  // left by an earlier run.
  const auto root = std::filesystem::temp_directory_path() / ("folvo-dir-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  const auto nested = root / "a" / "b" / "app.folvo.folvopdf";
  EXPECT_TRUE(folvo::create_directory_with_parents(nested.string()));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  // Existing directories are fine.
  EXPECT_TRUE(folvo::create_directory_with_parents(nested.string()));

  std::ofstream(root / "file") << "x";
  // A plain file where a folder should be makes the next component impossible, which gives
  // ENOTDIR.
  const auto blocked = (root / "file" / "sub").string();
  const auto created = folvo::create_directory_with_parents(blocked);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "cannot create data directory " + blocked + ": Not a directory");
  EXPECT_EQ(created.failure().code, ENOTDIR);
  std::filesystem::remove_all(root);
}

}  // namespace
