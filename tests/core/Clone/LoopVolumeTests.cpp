#include "support/LoopVolume.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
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

} // namespace
