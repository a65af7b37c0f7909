#include "support/LoopVolume.h"
#include "support/TempDir.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>

#include <linux/magic.h>

namespace {

using bltest::LoopVolume;
using bltest::VolumeType;

struct VolumeCase {
  VolumeType type;
  uint64_t bytes;
  long magic;
};

TEST(LoopVolume, MountsAWritableVolumeOfEachTypeAndRemovesItAfter) {
  const VolumeCase cases[] = {{VolumeType::xfs, 300ull << 20, XFS_SUPER_MAGIC},
                              {VolumeType::btrfs, 160ull << 20, BTRFS_SUPER_MAGIC},
                              {VolumeType::ext4, 32ull << 20, EXT4_SUPER_MAGIC}};
  for (const auto &c : cases) {
    std::string folder;
    {
      BL_LOOP_VOLUME_OR_SKIP(volume, c.type, c.bytes);
      struct statfs facts {};
      ASSERT_EQ(::statfs(volume->path().c_str(), &facts), 0);
      EXPECT_EQ(facts.f_type, c.magic) << bltest::volumeTypeName(c.type);
      std::ofstream(*volume / "file") << "content";
      struct stat st {};
      EXPECT_EQ(::stat((*volume / "file").c_str(), &st), 0);
      folder = volume->path();
    }
    struct stat gone {};
    EXPECT_NE(::stat(folder.c_str(), &gone), 0) << "mount point left behind: " << folder;
  }
}

// Loop devices are shared with every process of the machine: a device asked for while another
// holds it is waited for, and had once it is let go; the test that asked neither fails nor is
// skipped for it.
TEST(LoopDevice, ADeviceHeldElsewhereIsWaitedFor) {
  if (const auto cannot = LoopVolume::unavailable(VolumeType::ext4))
    GTEST_SKIP() << *cannot;
  bltest::TempDir dir;
  for (const char *image : {"held.img", "waiting.img"}) {
    std::ofstream(dir / image).close();
    ASSERT_EQ(::truncate((dir / image).c_str(), 1 << 20), 0);
  }
  std::string why;
  auto held = bltest::LoopDevice::attach(dir / "held.img", &why);
  ASSERT_TRUE(held) << why;
  const int number = held->number();
  std::atomic<bool> letGo{false};
  bool attachedWhileHeld = true;
  std::unique_ptr<bltest::LoopDevice> waiting;
  std::string waitingWhy;
  std::thread asker([&] {
    waiting = bltest::LoopDevice::attach(dir / "waiting.img", &waitingWhy, number);
    attachedWhileHeld = !letGo;
  });
  // Long enough for the asker to find the device held at least once, on any machine that runs
  // it soon; the outcome does not depend on it.
  ::usleep(100000);
  letGo = true;
  held.reset();
  asker.join();
  ASSERT_TRUE(waiting) << waitingWhy;
  EXPECT_EQ(waiting->number(), number);
  EXPECT_FALSE(attachedWhileHeld);
}

} // namespace
