/*
 * Checks that write_fresh_file() creates new files only: a name already taken, by a file or by a
 * symbolic link, is an error and leaves what is there as it was.
 */
#include "core/base/file_io.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace inkmere {
namespace {

namespace fs = std::filesystem;

TEST(FreshFile, NeverEmptiesOrFollowsWhatIsAlreadyThere) {
  testing::TempTree tree;
  const fs::path outside = tree.file("outside/secret.txt", "keep");
  const fs::path folder = tree.dir("media");
  fs::create_symlink(outside, folder / "link.png");
  tree.file("media/taken.png", "old");
  for (const char* name : {"link.png", "taken.png"}) {
    SCOPED_TRACE(name);
    // link.png points at an existing file outside the folder; were the link followed, secret.txt
    // would change, so the link itself counts as taken.
    const Status written = write_fresh_file(folder / name, "new");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "File exists (os error 17)");
  }
  EXPECT_EQ(testing::read_text(outside), "keep");
  EXPECT_EQ(testing::read_text(folder / "taken.png"), "old");
  EXPECT_TRUE(fs::is_symlink(folder / "link.png"));

  ASSERT_TRUE(write_fresh_file(folder / "new.png", "bytes").ok());
  EXPECT_EQ(testing::read_text(folder / "new.png"), "bytes");
}

}  // namespace
}  // namespace inkmere
