#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/xattr.h>
#include <vector>

#include "platform/ChildProcess.h"

#include "support/LoopVolume.h"
#include "support/TempDir.h"

namespace bltest {

// One reflink XFS volume for all tests of a suite, and a fresh folder on it for each test; the
// tests skip with the reason when the machine can't make one, and fail when it was not made.
class XfsVolumeTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { volume_ = LoopVolume::make(VolumeType::xfs, 300 << 20, &why_); }
  static void TearDownTestSuite() { volume_.reset(); }
  void SetUp() override {
    if (const auto cannot = LoopVolume::unavailable(VolumeType::xfs))
      GTEST_SKIP() << *cannot;
    ASSERT_TRUE(volume_) << why_;
    folder_ = *volume_ / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    makeDirs(folder_);
  }
  // A path in the test's own folder.
  std::string at(const std::string &relative) const { return folder_ + "/" + relative; }

  static inline std::unique_ptr<LoopVolume> volume_;
  static inline std::string why_;
  std::string folder_;
};

// Bytes that change from byte to byte and block to block; another seed or step gives others.
inline std::string patternedBytes(size_t size, char seed, size_t step) {
  std::string data(size, 0);
  for (size_t i = 0; i < size; ++i)
    data[i] = static_cast<char>(seed + i * step + i / 4096);
  return data;
}

// An extended attribute's value, or "<none>"; a final link is not followed.
inline std::string xattrValue(const std::string &path, const char *name) {
  char buffer[1024];
  const ssize_t got = ::lgetxattr(path.c_str(), name, buffer, sizeof buffer);
  return got < 0 ? std::string("<none>") : std::string(buffer, static_cast<size_t>(got));
}

// Runs a system tool (setfacl, mount...) and fails the test unless it exits with 0.
inline void runTool(const std::string &tool, std::vector<std::string> arguments) {
  baylark::ProcessRequest request;
  request.executable = tool;
  request.arguments = std::move(arguments);
  int error = 0;
  const auto result = baylark::runProcess(request, &error);
  ASSERT_TRUE(result && result->status == 0) << tool << ": " << (result ? result->output : "");
}

} // namespace bltest
