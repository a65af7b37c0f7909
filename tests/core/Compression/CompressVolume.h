#pragma once
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "support/LoopVolume.h"

namespace bltest {

// Big enough for the compression tests' files; sparse, so nearly free.
inline constexpr uint64_t compressVolumeBytes = 256 << 20;

// One btrfs volume for all tests of a suite, and a fresh folder on it for each test; the tests
// skip with the reason when the machine can't make one, and fail when it was not made.
class BtrfsVolumeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;
  // The test's own folder on the volume.
  const std::string &folder() const { return folder_; }
  std::string at(const std::string &relative) const { return folder_ + "/" + relative; }

private:
  static inline LoopVolume *volume_ = nullptr;
  static inline std::string whyNot_;
  std::string folder_;
};

// Lines of text that compress well; another seed gives other lines.
std::string compressibleText(size_t size, int seed = 0);
// Bytes that do not compress, the same for the same seed.
std::string randomBytes(size_t size, unsigned seed);
// `blocks` blocks of 64 KiB, random bytes and text in turn, random first: half of it compresses
// well, and a sample at every other block sees only the random half.
std::string randomAndTextInTurn(int64_t blocks);
// Written into a file that got the compression flag while empty, then flushed.
void writeCompressed(const std::string &path, const std::string &content);

} // namespace bltest
