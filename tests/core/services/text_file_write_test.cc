/*
 * Checks that text is written only to a file chosen in the save dialog, and that a write either
 * succeeds whole or leaves the old file as it was. write_text_file checks its JSON arguments and
 * looks the path up in SavedPaths before it writes. write_file_atomically is also called directly
 * with a file system whose final rename fails. After the writes the tests list the folder as well,
 * because a leftover temporary file would show up there.
 */
#include "core/services/text_file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <fstream>

#include "core/base/file_io.h"
#include "core/base/text.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The test framework builds a new fixture for each test, so each starts with an empty folder and
// no chosen path.
class TextFileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = m_tmp.path() / "write";
    fs::create_directories(m_dir);
  }

  static std::string read(const fs::path& path) {
    // A missing file reads as a marker text, so a comparison fails with a clear message instead of
    // opening an empty optional.
    return testing::read_text(path).value_or("<missing>");
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
      names.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir m_tmp;
  fs::path m_dir;
  SavedPaths m_saved;
};

TEST_F(TextFileWrite, OnlyAChosenPathIsWritten) {
  const fs::path chosen = m_dir / "第一章.txt";
  const fs::path other = m_dir / "other.txt";
  { std::ofstream(other) << "keep"; }
  // The folder "sub" does not exist, so the remembered path can match later only if it is
  // normalized as text and not looked up on disk.
  m_saved.remember((m_dir / "sub/../第一章.txt").string());

  // The other file lies in the same folder as the chosen one: a choice allows that one file and
  // not its neighbours.
  auto refused = write_text_file(m_saved, {{"path", other.string()}, {"contents", "x"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().code(), ErrorCode::permission_denied);
  EXPECT_EQ(refused.error().message(),
            "writing `" + other.string() +
                "` is refused: only a file chosen in the save dialog may be written");
  EXPECT_EQ(read(other), "keep");

  // A NUL would cut the path where the system reads it; a long refused path is shown cut.
  auto cut = write_text_file(
      m_saved, {{"path", (m_dir / "第一章.txt").string() + '\0' + "x"}, {"contents", "x"}});
  // The part before the NUL is exactly the chosen path, yet the argument is refused as invalid.
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message(),
            "invalid args `path` for command `write_text_file`: invalid value: a path with a NUL "
            "character, expected a path");
  const std::string long_path = "/" + std::string(1000, 'x');
  auto refused_long = write_text_file(m_saved, {{"path", long_path}, {"contents", "x"}});
  ASSERT_FALSE(refused_long.ok());
  // Of the 1001 characters the message shows the first 64 and an ellipsis.
  EXPECT_EQ(refused_long.error().message(),
            "writing `" + long_path.substr(0, 64) +
                "…` is refused: only a file chosen in the save dialog may be written");

  // The bare name equals the last part of the chosen path, but a relative path is refused before
  // any match is tried.
  auto relative = write_text_file(m_saved, {{"path", "第一章.txt"}, {"contents", "x"}});
  ASSERT_FALSE(relative.ok());
  EXPECT_EQ(relative.error().message(),
            "invalid args `path` for command `write_text_file`: expected an absolute path");

  // The chosen path matches however the page spells it.
  auto written = write_text_file(
      m_saved, {{"path", (m_dir / "./第一章.txt").string()}, {"contents", "正文\n"}});
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(*written, nullptr);
  EXPECT_EQ(read(chosen), "正文\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"other.txt", "第一章.txt"}));
}

TEST_F(TextFileWrite, ReplacesAndAppendsKeepingTheMode) {
  const fs::path target = m_dir / "export.md";
  { std::ofstream(target) << "old"; }
  // Mode 0640 differs from the 0644 a new file commonly gets, so a replacement that lost the old
  // mode would be noticed.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  m_saved.remember(target.string());

  ASSERT_TRUE(write_text_file(m_saved, {{"path", target.string()}, {"contents", "new"}}).ok());
  EXPECT_EQ(read(target), "new");
  // Appending keeps the earlier text, so "new" followed by "+more" reads "new+more".
  ASSERT_TRUE(write_text_file(m_saved, {{"path", target.string()},
                                        {"contents", "+more"},
                                        {"options", {{"append", true}}}})
                  .ok());
  EXPECT_EQ(read(target), "new+more");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits and leaves only the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(entries(), (std::vector<std::string>{"export.md"}));
}

TEST_F(TextFileWrite, FailuresLeaveTheOldFileAndNoTemporary) {
  const fs::path folder_target = m_dir / "a-folder";
  fs::create_directories(folder_target);
  const fs::path missing_parent = m_dir / "gone" / "x.txt";
  // Both paths count as chosen, so the errors below come from the write itself and not from the
  // permission check.
  m_saved.remember(folder_target.string());
  m_saved.remember(missing_parent.string());

  auto not_file = write_text_file(m_saved, {{"path", folder_target.string()}, {"contents", "x"}});
  ASSERT_FALSE(not_file.ok());
  EXPECT_EQ(not_file.error().message(),
            "failed to write `" + folder_target.string() + "`: not a regular file");

  auto no_parent = write_text_file(m_saved, {{"path", missing_parent.string()}, {"contents", "x"}});
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().code(), ErrorCode::io);
  // Error 2 is ENOENT: the missing parent folder is reported and not created.
  EXPECT_NE(no_parent.error().message().find("(os error 2)"), std::string::npos);

  auto option = write_text_file(
      m_saved,
      {{"path", folder_target.string()}, {"contents", "x"}, {"options", {{"baseDir", 3}}}});
  // The target is still a folder, yet the error names the option, so options are checked before
  // the target is looked at.
  ASSERT_FALSE(option.ok());
  EXPECT_EQ(option.error().message(),
            "invalid args `options` for command `write_text_file`: the option `baseDir` is not "
            "supported");
  EXPECT_EQ(entries(), (std::vector<std::string>{"a-folder"}));
}

// The real file system, except that the final rename fails as across devices.
class FailingRename final : public FileSystem {
 public:
  Result<fs::path> write_new_file(const fs::path& dir, std::string_view prefix,
                                  std::string_view bytes, std::optional<fs::perms> mode) override {
    // Writing is passed on to the real file system, so a real temporary file exists when the
    // rename fails.
    return system_file_system().write_new_file(dir, prefix, bytes, mode);
  }
  Status replace(const fs::path&, const fs::path&) override {
    // Neither path is touched; EXDEV is what the system reports for a rename across devices.
    return io_error(os_error_text(EXDEV));
  }
  Status rename_new(const fs::path& from, const fs::path& to) override {
    return system_file_system().rename_new(from, to);
  }
  Status sync_dir(const fs::path& dir) override { return system_file_system().sync_dir(dir); }
  // Removal must really happen, because the test checks that the writer cleans up its temporary
  // file.
  void remove(const fs::path& file) override { system_file_system().remove(file); }
};

TEST_F(TextFileWrite, ARenameThatFailsKeepsTheOldText) {
  const fs::path target = m_dir / "locked.txt";
  { std::ofstream(target) << "old"; }
  FailingRename failing;
  // This call takes the path as it is and needs no entry in the chosen paths.
  auto result = write_file_atomically(target, "new", failing);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().code(), ErrorCode::io);
  EXPECT_EQ(result.error().message(),
            "failed to write `" + target.string() + "`: " + os_error_text(EXDEV));
  EXPECT_EQ(read(target), "old");
  EXPECT_EQ(entries(), (std::vector<std::string>{"locked.txt"}));  // the temporary is gone
}

}  // namespace
}  // namespace inkmere
