#include "support/LoopVolume.h"

#include "platform/ChildProcess.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <glob.h>
#include <optional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bltest {
namespace {

// Loop devices are shared with other test processes; a lost race for one is retried.
constexpr int mountAttempts = 3;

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

} // namespace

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

std::unique_ptr<LoopVolume> LoopVolume::make(VolumeType type, uint64_t bytes, std::string *why,
                                             const std::string &extraMountOptions) {
  auto fail = [why](std::string reason) -> std::unique_ptr<LoopVolume> {
    if (why)
      *why = "no " + std::move(reason);
    return nullptr;
  };
  const std::string name = volumeTypeName(type);
  if (::geteuid() != 0)
    return fail(name + " test volume: not running as root");
  if (!haveLoopDevices())
    return fail(name + " test volume: no loop devices");
  const auto mkfs = findTool(("mkfs." + name).c_str());
  if (!mkfs)
    return fail(name + " test volume: mkfs." + name + " is not installed");
  const auto mount = findTool("mount");
  if (!mount || !findTool("umount"))
    return fail(name + " test volume: mount is not installed");

  std::unique_ptr<LoopVolume> volume(new LoopVolume);
  volume->type_ = type;
  const char *base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/blvol-XXXXXX";
  if (!::mkdtemp(pattern.data()))
    return fail(name + " test volume: mkdtemp: " + std::strerror(errno));
  volume->folder_ = pattern;
  volume->image_ = pattern + "/image";
  volume->mountPoint_ = pattern + "/mnt";
  if (::mkdir(volume->mountPoint_.c_str(), 0755) != 0)
    return fail(name + " test volume: mkdir: " + std::strerror(errno));
  {
    baylark::UniqueFd imageFd(
        ::open(volume->image_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (imageFd.get() < 0 || ::ftruncate(imageFd.get(), static_cast<off_t>(bytes)) != 0)
      return fail(name + " test volume: image: " + std::strerror(errno));
  }
  if (auto error = run(*mkfs, mkfsArguments(type, volume->image_)))
    return fail(name + " test volume: " + *error);
  std::string options = "loop";
  if (!extraMountOptions.empty())
    options += "," + extraMountOptions;
  std::optional<std::string> error;
  for (int attempt = 0; attempt < mountAttempts; ++attempt) {
    error = run(*mount, {"-t", name, "-o", options, volume->image_, volume->mountPoint_});
    if (!error)
      break;
    ::usleep(200000);
  }
  if (error)
    return fail(name + " test volume: " + *error);
  volume->mounted_ = true;
  return volume;
}

LoopVolume::~LoopVolume() {
  if (mounted_) {
    // A test that left a descriptor open must not leave the mount behind: detach lazily then.
    if (::umount2(mountPoint_.c_str(), 0) != 0)
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
  }
  std::error_code ec;
  std::filesystem::remove(mountPoint_, ec);
  std::filesystem::remove(image_, ec);
  std::filesystem::remove(folder_, ec);
}

} // namespace bltest
