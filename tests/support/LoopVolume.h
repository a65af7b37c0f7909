#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace bltest {

// File-system types a test volume can be made with. ext2 is made with 128-byte inodes: a volume
// that keeps no birth times and its times in whole seconds, as ext2, ext3 and small or old ext4
// volumes are.
enum class VolumeType { xfs, btrfs, ext4, ext2 };

// A small file system in a sparse image file, mounted with `mount -o loop` in a fresh temp
// folder; unmounted and deleted with the object. Root only.
class LoopVolume {
public:
  ~LoopVolume();
  LoopVolume(const LoopVolume &) = delete;
  LoopVolume &operator=(const LoopVolume &) = delete;

  // The mount point; a new, empty, writable file system.
  const std::string &path() const { return mountPoint_; }
  std::string operator/(const std::string &relative) const { return mountPoint_ + "/" + relative; }
  VolumeType type() const { return type_; }
  // The image file behind the loop device.
  const std::string &image() const { return image_; }

  // Makes and mounts a volume (xfs with reflink=1). Nothing, with the reason in *why, when the
  // machine cannot: not root, no loop devices, mkfs missing or failing, mount failing.
  // `extraMountOptions` is added after "loop" (for example "compress=zstd" on btrfs).
  static std::unique_ptr<LoopVolume> make(VolumeType type, uint64_t bytes, std::string *why,
                                          const std::string &extraMountOptions = "");

private:
  LoopVolume() = default;
  VolumeType type_ = VolumeType::xfs;
  std::string folder_; // temp folder holding image and mount point
  std::string image_;
  std::string mountPoint_;
  bool mounted_ = false;
};

// Declares `var` (a std::unique_ptr<LoopVolume>) or skips the current test with the printed
// reason:   BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::xfs, 300 << 20);
#define BL_LOOP_VOLUME_OR_SKIP(var, type, bytes)                                                   \
  std::string var##Why;                                                                            \
  auto var = ::bltest::LoopVolume::make((type), (bytes), &var##Why);                               \
  if (!var)                                                                                        \
  GTEST_SKIP() << var##Why

const char *volumeTypeName(VolumeType type);

} // namespace bltest
