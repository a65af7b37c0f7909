/*
 * Builds a 256 MB file system image in a fresh temp folder, mounts it through a loop device, and
 * undoes both on destruction.
 */
#include "LoopVolume.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace bltest {

namespace {
bool quietly(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
} // namespace

std::unique_ptr<LoopVolume> LoopVolume::make(const std::string &type, std::string *whyNot) {
  if (::geteuid() != 0) {
    *whyNot = "needs root for a loop mount";
    return nullptr;
  }
  std::string pattern = "/tmp/bl-loopvol-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    *whyNot = "no temp folder";
    return nullptr;
  }
  // From here on an early return destroys this object, which removes the folder. mountPoint_ is
  // still empty then, so no unmount is tried.
  std::unique_ptr<LoopVolume> volume(new LoopVolume);
  volume->folder_ = pattern;
  const std::string image = pattern + "/image";
  const std::string mkfs = type == "btrfs" ? "mkfs.btrfs -q -f " : "mkfs." + type + " -q -F ";
  const std::string mount = pattern + "/mnt";
  std::filesystem::create_directory(mount);
  if (!quietly("truncate -s 256M " + image) || !quietly(mkfs + image) ||
      !quietly("mount -o loop " + image + " " + mount)) {
    *whyNot = "cannot make and mount a " + type + " image";
    return nullptr;
  }
  volume->mountPoint_ = mount;
  return volume;
}

LoopVolume::~LoopVolume() {
  // The volume must be detached before the folder is deleted; a busy one is unmounted lazily.
  if (!mountPoint_.empty() && !quietly("umount " + mountPoint_))
    quietly("umount -l " + mountPoint_);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

} // namespace bltest
