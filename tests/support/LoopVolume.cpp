#include "support/LoopVolume.h"

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <linux/loop.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bltest {
namespace {

// A wait for a loop device looks again this often; the wait itself has no end.
constexpr useconds_t devicePoll = 20000;

std::optional<std::string> findTool(const char *name) {
  for (const char *folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
    const std::string path = std::string(folder) + "/" + name;
    if (::access(path.c_str(), X_OK) == 0)
      return path;
  }
  return std::nullopt;
}

// Runs a tool; nothing on success, else a line that says what went wrong.
std::optional<std::string> run(const std::string &tool, std::vector<std::string> arguments) {
  baylark::ProcessRequest request;
  request.executable = tool;
  request.arguments = std::move(arguments);
  request.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  request.timeoutSeconds = 60;
  int launchError = 0;
  const auto result = baylark::runProcess(request, &launchError);
  if (!result)
    return tool + ": cannot start (" + std::strerror(launchError) + ")";
  if (result->status != 0)
    return tool + " exited with " + std::to_string(result->status) + ": " + result->output;
  return std::nullopt;
}

bool haveLoopDevices() {
  if (::access("/dev/loop-control", R_OK | W_OK) == 0)
    return true;
  glob_t found{};
  const bool any = ::glob("/dev/loop[0-9]*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
  ::globfree(&found);
  return any;
}

std::vector<std::string> mkfsArguments(VolumeType type, const std::string &image) {
  switch (type) {
  case VolumeType::xfs:
    return {"-q", "-f", "-m", "reflink=1", image};
  case VolumeType::btrfs:
    return {"-q", "-f", image};
  case VolumeType::ext4:
    return {"-q", "-F", image};
  case VolumeType::ext2:
    // One block group (4 KiB blocks), so a freed inode number is the next one handed out.
    return {"-q", "-F", "-b", "4096", "-I", "128", image};
  }
  return {};
}

// Opens /dev/loopN, asking the kernel for it first where it is not there yet; -1 with errno.
int openDevice(int control, int number) {
  const std::string path = "/dev/loop" + std::to_string(number);
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT && control >= 0) {
    ::ioctl(control, LOOP_CTL_ADD, number); // EEXIST: another process asked for it first
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  return fd;
}

// Binds `image` to the open loop device, to let it go by itself once no one holds it; 0 or the
// errno (EBUSY: another process holds the device).
int bind(int device, int image) {
  loop_config config{};
  config.fd = static_cast<uint32_t>(image);
  config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
  if (::ioctl(device, LOOP_CONFIGURE, &config) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOTTY)
    return errno;
  // A kernel before LOOP_CONFIGURE: the two steps it stands for.
  if (::ioctl(device, LOOP_SET_FD, image) != 0)
    return errno;
  loop_info64 info{};
  info.lo_flags = LO_FLAGS_AUTOCLEAR;
  if (::ioctl(device, LOOP_SET_STATUS64, &info) == 0)
    return 0;
  const int error = errno;
  ::ioctl(device, LOOP_CLR_FD, 0);
  return error;
}

} // namespace

LoopDevice::~LoopDevice() {
  if (fd_ >= 0)
    ::close(fd_);
}

std::unique_ptr<LoopDevice> LoopDevice::attach(const std::string &image, std::string *why,
                                               std::optional<int> number) {
  auto fail = [why](const std::string &what, int error) -> std::unique_ptr<LoopDevice> {
    if (why)
      *why = what + ": " + std::strerror(error);
    return nullptr;
  };
  const baylark::UniqueFd imageFd(::open(image.c_str(), O_RDWR | O_CLOEXEC));
  if (imageFd.get() < 0)
    return fail(image, errno);
  const baylark::UniqueFd control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
  if (!number && control.get() < 0)
    return fail("/dev/loop-control", errno);
  for (;;) {
    const int candidate = number ? *number : ::ioctl(control.get(), LOOP_CTL_GET_FREE);
    if (candidate < 0) {
      // Every device is held and no more may be made: wait for one to be let go.
      if (errno == ENOSPC || errno == EBUSY) {
        ::usleep(devicePoll);
        continue;
      }
      return fail("LOOP_CTL_GET_FREE", errno);
    }
    baylark::UniqueFd device(openDevice(control.get(), candidate));
    if (device.get() < 0)
      return fail("/dev/loop" + std::to_string(candidate), errno);
    const int error = bind(device.get(), imageFd.get());
    if (error == 0) {
      std::unique_ptr<LoopDevice> attached(new LoopDevice);
      attached->number_ = candidate;
      attached->fd_ = device.fd;
      device.fd = -1;
      return attached;
    }
    if (error != EBUSY)
      return fail("/dev/loop" + std::to_string(candidate), error);
    // Taken by another process since it was free: another free one at once; the one asked for
    // once that process lets it go.
    if (number)
      ::usleep(devicePoll);
  }
}

const char *volumeTypeName(VolumeType type) {
  switch (type) {
  case VolumeType::xfs:
    return "xfs";
  case VolumeType::btrfs:
    return "btrfs";
  case VolumeType::ext4:
    return "ext4";
  case VolumeType::ext2:
    return "ext2";
  }
  return "";
}

std::optional<std::string> LoopVolume::unavailable(VolumeType type) {
  const std::string name = volumeTypeName(type);
  if (::geteuid() != 0)
    return "no " + name + " test volume: not running as root";
  if (!haveLoopDevices())
    return "no " + name + " test volume: no loop devices";
  if (!findTool(("mkfs." + name).c_str()))
    return "no " + name + " test volume: mkfs." + name + " is not installed";
  if (!findTool("mount") || !findTool("umount"))
    return "no " + name + " test volume: mount is not installed";
  return std::nullopt;
}

std::unique_ptr<LoopVolume> LoopVolume::make(VolumeType type, uint64_t bytes, std::string *why,
                                             const std::string &extraMountOptions) {
  const std::string name = volumeTypeName(type);
  auto fail = [why, &name](std::string reason) -> std::unique_ptr<LoopVolume> {
    if (why)
      *why = "no " + name + " test volume: " + std::move(reason);
    return nullptr;
  };
  if (auto cannot = unavailable(type)) {
    if (why)
      *why = *cannot;
    return nullptr;
  }
  std::unique_ptr<LoopVolume> volume(new LoopVolume);
  volume->type_ = type;
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/blvol-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return fail("mkdtemp: " + std::string(std::strerror(errno)));
  volume->folder_ = pattern;
  volume->image_ = pattern + "/image";
  volume->mountPoint_ = pattern + "/mnt";
  if (::mkdir(volume->mountPoint_.c_str(), 0755) != 0)
    return fail("mkdir: " + std::string(std::strerror(errno)));
  {
    baylark::UniqueFd imageFd(
        ::open(volume->image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (imageFd.get() < 0 || ::ftruncate(imageFd.get(), static_cast<off_t>(bytes)) != 0)
      return fail("image: " + std::string(std::strerror(errno)));
  }
  if (auto error = run(*findTool(("mkfs." + name).c_str()), mkfsArguments(type, volume->image_)))
    return fail(*error);
  std::string attachError;
  volume->device_ = LoopDevice::attach(volume->image_, &attachError);
  if (!volume->device_)
    return fail(attachError);
  std::vector<std::string> arguments{"-t", name};
  if (!extraMountOptions.empty())
    arguments.insert(arguments.end(), {"-o", extraMountOptions});
  arguments.insert(arguments.end(), {volume->device_->path(), volume->mountPoint_});
  if (auto error = run(*findTool("mount"), arguments))
    return fail(*error);
  volume->mounted_ = true;
  return volume;
}

LoopVolume::~LoopVolume() {
  if (mounted_) {
    // A test that left a descriptor open must not leave the mount behind: detach lazily then.
    if (::umount2(mountPoint_.c_str(), 0) != 0)
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  // The device lets itself go once the mount is gone too.
  device_.reset();
  std::error_code ec;
  std::filesystem::remove(mountPoint_, ec);
  std::filesystem::remove(image_, ec);
  std::filesystem::remove(folder_, ec);
}

} // namespace bltest
