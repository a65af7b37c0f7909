/*
 * Checks compression support and on-disk sizes against real loop volumes, Btrfs for the supported
 * case and ext4 for the unsupported one. A test is skipped where its volume cannot be set up. The
 * Btrfs test compares a compressed file with a plain one, then remounts the volume.
 */
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressVolume.h"
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::TransparentCompression;

TEST(FileCompression, EncodedExtentsMarkACompressedFile) {
  // Its own volume: the test ends by making it read-only.
  BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::btrfs, bltest::compressVolumeBytes);
  EXPECT_TRUE(isCompressionVolume(volume->path()));

  const std::string packed = *volume / "packed.txt";
  bltest::writeCompressed(packed, bltest::compressibleText(10'000'000));
  const auto state = FileState::read(packed);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->flags & compressedFlag);
  struct stat st {};
  ASSERT_EQ(::lstat(packed.c_str(), &st), 0);
  // Btrfs counts a compressed file's uncompressed size in st_blocks, so the extent figure must be
  // lower.
  EXPECT_LT(state->blocks, st.st_blocks) << "the on-disk size comes from the extent tree";
  EXPECT_LT(state->allocatedBytes(), 10'000'000 / 4);

  const std::string plain = *volume / "plain.txt";
  bltest::writeFile(plain, bltest::compressibleText(1'000'000));
  const auto plainState = FileState::read(plain);
  ASSERT_TRUE(plainState);
  EXPECT_FALSE(plainState->flags & compressedFlag);
  UniqueFd fd(::open(plain.c_str(), O_RDONLY));
  const auto facts = extentFacts(fd.get(), plainState->size, true);
  ASSERT_TRUE(facts);
  EXPECT_FALSE(facts->encoded);
  EXPECT_FALSE(facts->shared);
  // Rounded up to whole 4096-byte blocks: 1'000'000 bytes need 245 of them, or 1'003'520 bytes.
  EXPECT_EQ(onDiskBytes(fd.get()), (1'000'000 + 4095) / 4096 * 4096);

  ASSERT_EQ(std::system(("mount -o remount,ro " + volume->path()).c_str()), 0);
  // Still Btrfs, but a volume that cannot be written does not count as supported.
  EXPECT_FALSE(isCompressionVolume(volume->path()));
}

TEST(FileCompression, OtherFileSystemsAreNotSupported) {
  BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::ext4, 64 << 20);
  EXPECT_FALSE(isCompressionVolume(volume->path()));
  bltest::writeFile(*volume / "a", bltest::compressibleText(100000));
  UniqueFd fd(::open((*volume / "a").c_str(), O_RDONLY));
  // No value at all, rather than zero, tells callers that the size is unknown here.
  EXPECT_EQ(onDiskBytes(fd.get()), std::nullopt);
  EXPECT_GT(availableBytesAt(volume->path()), 0);
  EXPECT_EQ(availableBytesAt(*volume / "missing/x"), 0);
}
