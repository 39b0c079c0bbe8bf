/*
 * Exercises three operations on media files: saving a data URL under a new name, reading a file
 * back as base64, and finding a file again from a stored path that may be out of date. The tests
 * work on real files in temporary trees and point LOCALAPPDATA, and for the search also the
 * current folder, into them. Error texts are part of the contract and are compared in full or by
 * their start.
 */
#include "core/media/media_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "core/base/file_io.h"
#include "support/test_support.h"

namespace inkmere {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScopedCwd;
using testing::ScopedEnv;
using testing::TempTree;

// The eight bytes that open a PNG file. They include bytes that are not text, so a save or read
// that altered line ends or character encoding would show; in base64 they are "iVBORw0KGgo=".
constexpr std::string_view k_png_signature = "\x89PNG\r\n\x1a\n";

// The media folder below a base folder.
fs::path media_dir(const fs::path& base, std::string_view leaf) {
  return base / "sivelo-creator" / "media" / leaf;
}

// The members depend on their order: the tree comes first, then the real folder, the link to it,
// and the variable that holds the link's path. They are destroyed in reverse, so the environment
// is restored before the tree goes away.
class SaveMediaFile : public ::testing::Test {
 protected:
  TempTree m_tree;
  // The local data folder is reached through a link, so the reply shows whether the folder was
  // canonicalized.
  fs::path m_real_local = m_tree.dir("real-local");
  // Makes the link as part of initializing the member, so that it exists before the environment
  // variable below takes its path.
  fs::path m_local = [this] {
    fs::create_directory_symlink(m_real_local, m_tree / "local");
    return m_tree / "local";
  }();
  ScopedEnv m_env{"LOCALAPPDATA", m_local.string()};
};

// Each case saves one payload and checks the folder, the form of the name, the extension and the
// bytes on disk.
TEST_F(SaveMediaFile, WritesUuidNamedFilesByMediaTypeAndSubdir) {
  const std::string store = (m_tree / "store").string();
  struct Case {
    std::string dir;
    const char* subdir;
    const char* data;
    fs::path folder;  // expected canonical folder
    const char* extension;
    std::string_view bytes;
  };
  // The expected folders lie below the real folder and not below the link in LOCALAPPDATA, so a
  // reply with an unresolved path fails on the parent folder.
  const fs::path images = media_dir(m_real_local, "images");
  const fs::path videos = media_dir(m_real_local, "videos");
  const Case cases[] = {
      {"", "images", "data:image/png;base64,iVBORw0KGgo=", images, "png", k_png_signature},
      {"", "images", "data:image/jpg;base64,YWJj", images, "jpg", "abc"},
      {"", "images", "data:image/jpeg;base64,YWJj", images, "jpg", "abc"},
      {"", "images", "data:image/gif;base64,YWJj", images, "gif", "abc"},
      {"", "images", "data:image/bmp;base64,YWJj", images, "bmp", "abc"},
      {"", "images", "data:image/webp;base64,YWJj", images, "webp", "abc"},
      {"", "images", "data:image/svg+xml;base64,PHN2Zy8+", images, "svg", "<svg/>"},
      {"", "videos", "data:video/mp4;base64,YWJj", videos, "mp4", "abc"},
      {"", "videos", "data:video/webm;base64,YWJj", videos, "webm", "abc"},
      {"", "videos", "data:video/quicktime;base64,YWJj", videos, "mov", "abc"},
      {"", "videos", "data:video/x-matroska;base64,YWJj", videos, "mkv", "abc"},
      // Types compare exactly; an unknown one takes the default of the exact "videos" test.
      {"", "images", "data:image/PNG;base64,YWJj", images, "jpg", "abc"},
      {"", "videos", "data:,YWJj", videos, "mp4", "abc"},
      {"", "Videos", "data:,YWJj", images, "jpg", "abc"},
      {"", "audio", "data:audio/mpeg;base64,YWJj", images, "jpg", "abc"},
      // The sub-folder follows the caller, not the type.
      {"", "images", "data:video/mp4;base64,YWJj", images, "mp4", "abc"},
      // Parameters are not looked at: the payload is always base64.
      {"", "images", "data:image/png,YWJj", images, "png", "abc"},
      {"", "images", "data:image/png;charset=x;base64,YWJj", images, "png", "abc"},
      // Plain base64 is an octet stream.
      {"", "images", "YWJj", images, "jpg", "abc"},
      {"", "videos", "YWJj", videos, "mp4", "abc"},
      {"", "images", "data:image/png;base64,", images, "png", ""},
      // A blank `dir` is no folder; a given one is trimmed.
      {"   ", "images", "YWJj", images, "jpg", "abc"},
      {" " + store + "\u3000", "videos", "YWJj", media_dir(m_tree / "store", "videos"), "mp4",
       "abc"},
  };
  // A version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b. The one
  // capture group picks out the extension for the comparison below.
  const std::regex uuid_name(
      "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.([a-z0-9]+)");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " subdir=" + c.subdir + " dir=" + c.dir);
    auto reply = save_media_file(c.dir, c.subdir, c.data);
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    ASSERT_TRUE(reply->starts_with("file:")) << *reply;
    // Drops the five characters of "file:", which leaves a plain path.
    const fs::path file = reply->substr(5);
    EXPECT_EQ(file.parent_path(), c.folder);
    std::smatch match;
    // Needs a variable of its own, because the match object keeps iterators into the string and is
    // read after the call.
    const std::string name = file.filename().string();
    ASSERT_TRUE(std::regex_match(name, match, uuid_name)) << name;
    EXPECT_EQ(match[1], c.extension);
    EXPECT_EQ(read_text(file).value_or(""), c.bytes);
  }
}

// The same bytes saved twice give two names, so a file that is already referred to is not
// overwritten by a later save of equal content.
TEST_F(SaveMediaFile, EverySaveIsANewFile) {
  auto first = save_media_file("", "images", "YWJj");
  auto second = save_media_file("", "images", "YWJj");
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
}

TEST_F(SaveMediaFile, BadInputFailsBeforeAnyFolderIsMade) {
  struct Case {
    const char* data;
    const char* error;
  };
  // The first two cases have no comma and so no payload. In the others the symbol is a character
  // code and the offset counts from the start of the payload: 10 is the line feed, 32 the space.
  // In "YR==" the letter R (82) has the value 17, binary 010001; two of its bits complete the
  // single byte and the remaining 0001 should be zero, so it is refused at offset 1.
  const Case cases[] = {
      {"data:image/png;base64", "无效的 data URL"},
      {"data:", "无效的 data URL"},
      {"YWI", "base64 解码失败: Invalid padding"},
      {"data:image/png;base64,YWJj\n", "base64 解码失败: Invalid symbol 10, offset 4."},
      {"data:image/png;base64,iVBO Rw0KGgo=", "base64 解码失败: Invalid symbol 32, offset 4."},
      {"data:image/png;base64,YR==", "base64 解码失败: Invalid last symbol 82, offset 1."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    auto reply = save_media_file("", "images", c.data);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), c.error);
  }
  // The payload has to be decoded before the folder is created, or a failed save would leave empty
  // folders behind.
  EXPECT_FALSE(fs::exists(m_real_local / "sivelo-creator"));
}

// A regular file stands where the base folder should be, so creating folders below it fails with
// error 20 whatever rights the user has.
TEST_F(SaveMediaFile, FolderThatCannotBeMadeIsReported) {
  const fs::path blocker = m_tree.file("blocker", "x");
  auto reply = save_media_file(blocker.string(), "images", "YWJj");
  ASSERT_FALSE(reply.ok());
  EXPECT_THAT(reply.error().message(),
              ::testing::StartsWith("创建媒体目录失败: Not a directory (os error 20)"));
}

TEST(ReadFileBase64, AnswersTheWholeFile) {
  TempTree tree;
  std::string all;
  // Covers each byte value once, including zero, which would cut the content short if it were
  // handled as a C string.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The lengths 0, 3, 2 and 8 cover input that fills its groups of three and input that needs one
  // "=" at the end.
  const Case cases[] = {
      {"", ""}, {"abc", "YWJj"}, {"ab", "YWI="}, {std::string(k_png_signature), "iVBORw0KGgo="}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto reply = read_file_base64(tree.file("f", c.bytes).string());
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(*reply, c.text);
  }
  auto reply = read_file_base64(tree.file("all", all).string());
  ASSERT_TRUE(reply.ok());
  // 256 bytes make 86 groups of three, the last one padded, and each group gives four characters:
  // 86 * 4 = 344. The opening "AAECAwQF" stands for the bytes 0 to 5.
  EXPECT_EQ(reply->size(), 344u);
  EXPECT_TRUE(reply->starts_with("AAECAwQF")) << *reply;
}

// Folders, devices and pipes are refused without being read: a pipe without a writer or an
// endless device would otherwise hold the call forever or fill the memory.
TEST(ReadFileBase64, RefusesWhatIsNotARegularFileOrTooLarge) {
  TempTree tree;
  const fs::path fifo = tree / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = tree.file("huge");
  // Extends the empty file to one byte over the limit without writing data, so the test needs
  // hardly any disk space.
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(k_max_read_bytes + 1)), 0);  // sparse
  const fs::path missing = tree / "missing.png";
  struct Case {
    std::string path;
    std::string detail;
  };
  const Case cases[] = {
      {missing.string(), "No such file or directory (os error 2)"},
      {tree.root().string(), "不是普通文件"},
      {fifo.string(), "不是普通文件"},
      {"/dev/zero", "不是普通文件"},
      {huge.string(), "文件超过 512 MiB 的读取上限"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto reply = read_file_base64(c.path);
    ASSERT_FALSE(reply.ok());
    // The message repeats the path as the caller gave it, followed by the reason.
    EXPECT_EQ(reply.error().message(), "读取文件失败 " + c.path + ": " + c.detail);
  }
}

// A file of exactly the limit is still read, and one more byte is refused.
TEST(ReadRegularFile, LimitIsInclusive) {
  TempTree tree;
  auto at_limit = read_regular_file(tree.file("three", "abc"), 3);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(*at_limit, "abc");
  auto over = read_regular_file(tree.file("four", "abcd"), 3);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), too_large_text(3));
}

// Roots of one search: storage folder S, its parent P, the current folder C, the executable's
// folder E and the local data folder L, each a separate tree except that P holds S.
class ResolveMediaFile : public ::testing::Test {
 protected:
  // Order matters here as well: the folders must exist before the current folder is changed, and
  // on the way out the old current folder is restored before the tree that holds it is removed.
  // m_parent needs no call to create it, because making "p/store" makes "p" too.
  TempTree m_tree;
  fs::path m_storage = m_tree.dir("p/store");
  fs::path m_parent = m_tree / "p";
  fs::path m_cwd = m_tree.dir("cwd");
  fs::path m_exe_dir = m_tree.dir("bin");
  fs::path m_local = m_tree.dir("local");
  // The search takes the folder of this path as a root; the executable itself is never created.
  AppHandle m_app{m_exe_dir / "sivelo-creator"};
  ScopedEnv m_env{"LOCALAPPDATA", m_local.string()};
  ScopedCwd m_in_cwd{m_cwd};

  // Makes an empty file together with its missing parent folders. The search goes by name, so the
  // content does not matter.
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream{file};
  }

  Result<std::string> resolve(std::string_view path) {
    return resolve_media_file(m_app, path, m_storage.string());
  }
};

TEST_F(ResolveMediaFile, AbsolutePathIsAnsweredAsGivenOrRefused) {
  // The given path takes a detour through "..", which shows whether the reply was rewritten.
  m_tree.file("p/store/a.png");
  const std::string given = (m_parent / ".." / "p" / "store" / "a.png").string();
  auto found = resolve(given);
  ASSERT_TRUE(found.ok()) << found.error().message();
  EXPECT_EQ(*found, given);  // not canonicalized

  // No search for an absolute path, although a.png lies in the storage folder.
  auto missing = resolve((m_tree / "elsewhere" / "a.png").string());
  ASSERT_FALSE(missing.ok());
  // The error differs from the one of a failed search, which names the file it looked for.
  EXPECT_EQ(missing.error().message(), "文件不存在");
}

TEST_F(ResolveMediaFile, PathWithoutAFileNameIsInvalid) {
  // In each of these the last component is empty, "." or "..", so there is no name to search for.
  // They are refused as invalid and not reported as missing.
  for (const char* path : {"", ".", "..", "a/..", "./", "./."}) {
    SCOPED_TRACE(path);
    auto reply = resolve(path);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().message(), "无效的媒体路径");
  }
}

TEST_F(ResolveMediaFile, DirectJoinInAnyRootComesBeforeTheSearch) {
  // The search would find the file in the storage folder, but the join in the current folder
  // (a later root) wins. The join is answered canonicalized.
  m_tree.file("p/store/deep/images/a.png");
  m_tree.file("cwd/real/images/a.png");
  // The joined path leads through this link, so the real folder in the reply shows that the direct
  // join was canonicalized.
  fs::create_directory_symlink(m_cwd / "real" / "images", m_cwd / "images");
  auto reply = resolve("images/a.png");
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, (m_cwd / "real" / "images" / "a.png").string());
}

TEST_F(ResolveMediaFile, SearchTriesTheRootsInOrderAndAnswersTheJoinedPath) {
  // These stand in search order. The parent contains the storage folder, so a file in storage
  // could be found from either; the loop therefore clears the "media" folder of each root before
  // each round.
  const fs::path roots[] = {m_storage, m_parent, m_cwd, m_exe_dir, m_local};
  for (std::size_t first = 0; first < std::size(roots); ++first) {
    SCOPED_TRACE(roots[first].string());
    for (std::size_t i = 0; i < std::size(roots); ++i) {
      std::error_code ignored;
      fs::remove_all(roots[i] / "media", ignored);
      // Files are placed from the expected root onwards. With first = 2, the storage folder and
      // its parent have none, while the other three have one each, and the reply must name the
      // current folder.
      if (i >= first) touch(roots[i] / "media" / "x" / "a.png");
    }
    // No root has a folder "old", so the direct join fails everywhere and the search goes by the
    // file name alone.
    auto reply = resolve("old/a.png");
    ASSERT_TRUE(reply.ok()) << reply.error().message();
    EXPECT_EQ(*reply, (roots[first] / "media" / "x" / "a.png").string());
  }
  // Without a storage folder the current folder is the first root.
  touch(m_storage / "media" / "x" / "a.png");
  touch(m_cwd / "media" / "x" / "a.png");
  // A storage folder of blanks counts as none, so neither it nor its parent is searched, although
  // the storage folder has a match again.
  auto reply = resolve_media_file(m_app, "a.png", "  ");
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, (m_cwd / "media" / "x" / "a.png").string());
}

TEST_F(ResolveMediaFile, SearchAnswersLinksAsJoinedAndTrimsTheStorageFolder) {
  m_tree.file("p/real/sivelo-creator/media/images/a.png");
  // The storage root passed below is this link. The reply must keep "link" in its path, because a
  // search hit is given as joined, unlike a direct join, which is canonicalized.
  fs::create_directory_symlink(m_tree / "p" / "real", m_storage / "link");
  auto reply =
      resolve_media_file(m_app, "images/a.png", "\t" + (m_storage / "link").string() + " ");
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply,
            (m_storage / "link" / "sivelo-creator" / "media" / "images" / "a.png").string());
}

TEST_F(ResolveMediaFile, SearchLeavesOutSkippedFoldersDeepFilesAndOtherCases) {
  const char* const skipped[] = {".git",
                                 "WinSxS",
                                 "Windows",
                                 "AppData",
                                 "Recovery",
                                 "ProgramData",
                                 "$Recycle.Bin",
                                 "node_modules",
                                 "Program Files",
                                 "Program Files (x86)",
                                 "System Volume Information"};
  // Each of these folders holds a matching file directly inside, so a single name missing from the
  // skip list would turn the expected failure into a hit.
  for (const char* name : skipped) m_tree.file(std::string("p/store/") + name + "/a.png");
  m_tree.file("p/store/1/2/3/4/5/a.png");  // five levels below the root
  m_tree.file("cwd/sub/A.png");            // the name compares by case
  m_tree.dir("local/sub/a.png");           // a folder of that name is no hit
  auto reply = resolve("images/a.png");
  ASSERT_FALSE(reply.ok());
  // The message names the file alone; the folder part of the request, "images", has no place in a
  // search by name.
  EXPECT_EQ(reply.error().message(), "找不到媒体文件（可能已被移动或删除）: a.png");

  m_tree.file("p/store/1/2/3/4/a.png");  // four levels below is still searched
  reply = resolve("images/a.png");
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  // Depth counts from each root. The same file lies five levels below the parent folder, so the
  // search has to reach it from the storage folder itself.
  EXPECT_EQ(*reply, (m_storage / "1" / "2" / "3" / "4" / "a.png").string());
}

// The skip list applies to folders met on the way, not to the root the search starts from. The
// parent root is no help here, as "node_modules" would be skipped from there.
TEST_F(ResolveMediaFile, RootIsSearchedEvenWhenItsOwnNameIsSkipped) {
  const fs::path storage = m_tree.dir("p/node_modules");
  m_tree.file("p/node_modules/sub/a.png");
  auto reply = resolve_media_file(m_app, "a/a.png", storage.string());
  ASSERT_TRUE(reply.ok()) << reply.error().message();
  EXPECT_EQ(*reply, (storage / "sub" / "a.png").string());
}

TEST_F(ResolveMediaFile, EntryBudgetIsSharedByAllRoots) {
  m_tree.file("local/sub/a.png");
  // Shows first that the file can be found from the last root, so the failure further down is due
  // to the used-up budget.
  ASSERT_TRUE(resolve("x/a.png").ok());
  // The storage folder alone uses up the budget, so the local data folder is never listed.
  const fs::path filler = m_tree.dir("p/store/filler");
  for (std::size_t i = 0; i < k_media_search_entry_limit; ++i) {
    std::ofstream(filler / std::to_string(i));
  }
  auto reply = resolve("x/a.png");
  ASSERT_FALSE(reply.ok());
  // Running out of budget gives the same answer as finding nothing.
  EXPECT_EQ(reply.error().message(), "找不到媒体文件（可能已被移动或删除）: a.png");
}

TEST(FindFileRecursive, BudgetIsCheckedWhenAFolderIsEntered) {
  TempTree tree;
  const fs::path flat = tree.dir("flat");
  tree.file("flat/a.png");
  const fs::path nested = tree.dir("nested");
  tree.file("nested/sub/a.png");
  struct Case {
    fs::path folder;
    std::size_t entries_before;
    bool found;
    std::size_t entries_after;
  };
  const std::size_t limit = k_media_search_entry_limit;
  // The counter is compared on entering a folder and not while listing it. In the third case
  // listing "nested" counts "sub" and reaches limit - 1, so "sub" is still entered and its file
  // brings the count to the limit. One entry more at the start and the count is at the limit
  // before "sub" is entered.
  const Case cases[] = {
      {flat, limit - 1, true, limit},     // entered below the limit; its files are read
      {flat, limit, false, limit},        // at the limit nothing is listed
      {nested, limit - 2, true, limit},   // "sub" is entered at limit - 1
      {nested, limit - 1, false, limit},  // reading "sub" reaches the limit: not entered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string() + " " + std::to_string(c.entries_before));
    // A fresh copy for each case, because the search advances the counter it is given; that is
    // also how the budget carries over from one root to the next.
    std::size_t entries = c.entries_before;
    const auto hit = find_file_recursive(c.folder, "a.png", k_media_search_depth, entries);
    EXPECT_EQ(hit.has_value(), c.found);
    EXPECT_EQ(entries, c.entries_after);
  }
  std::size_t entries = 0;
  // With no depth left the folder is not listed at all: the file lies directly in it, yet there is
  // no hit and nothing is counted.
  EXPECT_FALSE(find_file_recursive(flat, "a.png", 0, entries).has_value());
  EXPECT_EQ(entries, 0u);
}

}  // namespace
}  // namespace inkmere
