/*
 * Checks how compressed and plain files are told apart on btrfs, and what the same queries answer
 * on ext4. Each test mounts its own small image and is skipped, with the reason, where that is
 * impossible.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileCompression.h"
#include "platform/FileSystem.h"
#include "support/LoopVolume.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

namespace {

// The running line number keeps the text from being one repeated block; the last line is cut so
// that the length is exact.
std::string textOf(size_t size) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "line " + std::to_string(line) + " of a plain text file that compresses well\n";
  text.resize(size);
  return text;
}

// Written into a file that got the compression flag while empty, then flushed.
void writeCompressed(const std::string &path, const std::string &content) {
  // O_EXCL makes an existing file an error, so the flag is sure to be set before the first byte is
  // written.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(setCompressionIntent(fd.get(), true), 0);
  ASSERT_EQ(::write(fd.get(), content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  // btrfs allocates extents at write-back, so without the flush there might be none to inspect
  // yet.
  ASSERT_EQ(::fsync(fd.get()), 0);
}

} // namespace

TEST(FileCompression, EncodedExtentsMarkACompressedFile) {
  std::string whyNot;
  auto volume = bltest::LoopVolume::make(bltest::VolumeType::btrfs, 256 << 20, &whyNot);
  if (!volume)
    GTEST_SKIP() << whyNot;
  EXPECT_TRUE(isCompressionVolume(volume->path()));

  const std::string packed = *volume / "packed.txt";
  writeCompressed(packed, textOf(10'000'000));
  const auto state = FileState::read(packed);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->flags & compressedFlag);
  struct stat st {};
  ASSERT_EQ(::lstat(packed.c_str(), &st), 0);
  EXPECT_LT(state->blocks, st.st_blocks) << "the on-disk size comes from the extent tree";
  // Less than 2,500,000 bytes for 10,000,000 of text.
  EXPECT_LT(state->allocatedBytes(), 10'000'000 / 4);

  const std::string plain = *volume / "plain.txt";
  bltest::writeFile(plain, textOf(1'000'000));
  const auto plainState = FileState::read(plain);
  ASSERT_TRUE(plainState);
  EXPECT_FALSE(plainState->flags & compressedFlag);
  UniqueFd fd(::open(plain.c_str(), O_RDONLY));
  const auto facts = extentFacts(fd.get(), plainState->size, true);
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->encoded);
  EXPECT_FALSE(facts->shared);
  // Uncompressed data takes whole 4096-byte blocks: 1,000,000 bytes need 245 of them, which is
  // 1,003,520.
  EXPECT_EQ(onDiskBytes(fd.get()), (1'000'000 + 4095) / 4096 * 4096);

  // A volume that cannot be written to no longer counts, even though its file system is the same.
  ASSERT_EQ(std::system(("mount -o remount,ro " + volume->path()).c_str()), 0);
  EXPECT_FALSE(isCompressionVolume(volume->path()));
}

TEST(FileCompression, OtherFileSystemsAreNotSupported) {
  std::string whyNot;
  auto volume = bltest::LoopVolume::make(bltest::VolumeType::ext4, 64 << 20, &whyNot);
  if (!volume)
    GTEST_SKIP() << whyNot;
  EXPECT_FALSE(isCompressionVolume(volume->path()));
  bltest::writeFile(*volume / "a", textOf(100000));
  UniqueFd fd(::open((*volume / "a").c_str(), O_RDONLY));
  EXPECT_EQ(onDiskBytes(fd.get()), std::nullopt);
  EXPECT_GT(availableBytesAt(volume->path()), 0);
  // A path that does not exist gives zero rather than an error.
  EXPECT_EQ(availableBytesAt(*volume / "missing/x"), 0);
}
