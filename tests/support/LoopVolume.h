#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace bltest {

// File-system types a test volume can be made with. ext2 is made with 128-byte inodes: a volume
// that keeps no birth times and its times in whole seconds, as ext2, ext3 and small or old ext4
// volumes are.
enum class VolumeType { xfs, btrfs, ext4, ext2 };

// A loop device attached to an image file, let go with the object (after whatever mounted it
// let it go). Loop devices are shared with every process of the machine: one that another
// process takes between the look and the attach is passed over, and while none is free, or the
// one asked for is held, the attach waits for one, however long that takes. Root only.
class LoopDevice {
public:
  ~LoopDevice();
  LoopDevice(const LoopDevice &) = delete;
  LoopDevice &operator=(const LoopDevice &) = delete;

  // "/dev/loopN"
  std::string path() const { return "/dev/loop" + std::to_string(number_); }
  int number() const { return number_; }

  // Attaches `image` to a free loop device, or to the device `number` once it is free. Nothing,
  // with the reason in *why, when a device cannot be had for another reason than another
  // process holding it.
  static std::unique_ptr<LoopDevice> attach(const std::string &image, std::string *why,
                                            std::optional<int> number = std::nullopt);

private:
  LoopDevice() = default;
  int number_ = -1;
  int fd_ = -1;
};

// A small file system in a sparse image file, attached to a loop device (LoopDevice) and mounted
// in a fresh temp folder; unmounted and deleted with the object. Root only.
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

  // Why this machine cannot make a volume of `type` at all (not root, no loop devices, mkfs or
  // mount missing); nothing where it can. Only then may a test that needs one be skipped.
  static std::optional<std::string> unavailable(VolumeType type);
  // Makes and mounts a volume (xfs with reflink=1), waiting for a loop device while others hold
  // them all. Nothing, with the reason in *why, when the machine cannot (unavailable) or a step
  // fails: mkfs, the attach, the mount. `extraMountOptions` are the mount's options (for
  // example "compress=zstd" on btrfs).
  static std::unique_ptr<LoopVolume> make(VolumeType type, uint64_t bytes, std::string *why,
                                          const std::string &extraMountOptions = "");

private:
  LoopVolume() = default;
  VolumeType type_ = VolumeType::xfs;
  std::string folder_; // temp folder holding image and mount point
  std::string image_;
  std::string mountPoint_;
  std::unique_ptr<LoopDevice> device_;
  bool mounted_ = false;
};

// Declares `var` (a std::unique_ptr<LoopVolume>); skips the current test with the reason where
// the machine cannot make the volume, and fails it where the volume could not be made:
//   BL_LOOP_VOLUME_OR_SKIP(volume, bltest::VolumeType::xfs, 300 << 20);
#define BL_LOOP_VOLUME_OR_SKIP(var, type, bytes)                                                   \
  if (const auto var##Cannot = ::bltest::LoopVolume::unavailable(type))                            \
    GTEST_SKIP() << *var##Cannot;                                                                  \
  std::string var##Why;                                                                            \
  auto var = ::bltest::LoopVolume::make((type), (bytes), &var##Why);                               \
  ASSERT_TRUE(var) << var##Why

const char *volumeTypeName(VolumeType type);

} // namespace bltest
