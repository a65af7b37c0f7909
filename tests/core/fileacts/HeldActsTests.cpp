#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <string>

#include "HeldActs.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
namespace fs = std::filesystem;

// A private folder of the application's goes whole, what it holds with it, and a link in it goes
// as a link: the folder it leads to, reached by a descriptor's path or by name, stays.
TEST(HeldActs, ATreeIsRemovedWithoutFollowingItsLinks) {
  bltest::TempDir dir;
  bltest::writeFile(dir / "kept/inner/data.bin", "kept");
  bltest::writeFile(dir / "private/shims/deep/er/file", "a tool's");
  const UniqueFd base(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd kept(::open((dir / "kept").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const UniqueFd root(::open((dir / "private").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(held::makeLink(root.fd, "versions", descriptorPath(kept.fd)));
  ASSERT_TRUE(held::makeLink(root.fd, "named", dir / "kept"));
  EXPECT_EQ(bltest::readFile(dir / "private/versions/inner/data.bin"), "kept");
  EXPECT_FALSE(held::makeLink(root.fd, "../escape", dir / "kept"));
  EXPECT_FALSE(held::removeTree(base.fd, ".."));

  ASSERT_TRUE(held::removeTree(base.fd, "private"));

  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "private")));
  EXPECT_EQ(bltest::readFile(dir / "kept/inner/data.bin"), "kept");
}
