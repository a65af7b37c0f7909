/*
 * Gives a test suite one btrfs volume and makes the contents its tests measure. The volume is made
 * once before the first test and deleted after the last, while SetUp gives each test a folder
 * named after itself. The generators depend only on size and seed, so a test can build the same
 * bytes again to compare with what it reads back.
 */
#include "CompressVolume.h"

#include "platform/FileCompression.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace bltest {

void BtrfsVolumeTest::SetUpTestSuite() {
  volume_ = LoopVolume::make(VolumeType::btrfs, compressVolumeBytes, &whyNot_).release();
}

void BtrfsVolumeTest::TearDownTestSuite() {
  delete volume_;
  volume_ = nullptr;
}

void BtrfsVolumeTest::SetUp() {
  if (const auto cannot = LoopVolume::unavailable(VolumeType::btrfs))
    GTEST_SKIP() << *cannot;
  ASSERT_TRUE(volume_) << whyNot_;
  folder_ = *volume_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  makeDirs(folder_);
}

std::string compressibleText(size_t size, int seed) {
  std::string text;
  for (int line = 0; text.size() < size; ++line)
    text += "entry " + std::to_string(line * 7 + seed) + " of a text file that compresses well\n";
  // The loop stops at the line that reaches `size`, so the surplus is cut to leave exactly `size`
  // bytes.
  text.resize(size);
  return text;
}

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (char &c : bytes)
    c = static_cast<char>(generator());
  return bytes;
}

std::string randomAndTextInTurn(int64_t blocks) {
  constexpr size_t block = 65536;
  std::string bytes;
  for (int64_t j = 0; j < blocks; ++j)
    bytes += j % 2 == 0 ? randomBytes(block, static_cast<unsigned>(j)) : compressibleText(block, j);
  return bytes;
}

void writeCompressed(const std::string &path, const std::string &content) {
  baylark::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644));
  ASSERT_GE(fd.get(), 0);
  // Set before the write, as btrfs applies the flag to data written afterwards; O_EXCL ensures the
  // file is new and so empty.
  ASSERT_EQ(baylark::TransparentCompression::setCompressionIntent(fd.get(), true), 0);
  ASSERT_EQ(::write(fd.get(), content.data(), content.size()),
            static_cast<ssize_t>(content.size()));
  ASSERT_EQ(::fsync(fd.get()), 0);
}

} // namespace bltest
