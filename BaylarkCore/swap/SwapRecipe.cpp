#include "SwapRecipe.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <unistd.h>

#include "platform/Paths.h"

namespace baylark::swapRecipe {

namespace {

// A name taken by chance again and again is no chance: the attempt ends.
constexpr int nameAttempts = 16;

} // namespace

Expected<UniqueFd, std::string> holdFolderOf(const std::string &path,
                                             const std::optional<ScannedPath> &road,
                                             const FileKey &expected, ScannedPath *walked) {
  const std::string folder = parentFolder(path);
  auto looked =
      road ? Expected<ScannedPath, ScanDrift>(*road)
           : ScannedPath::look(ScannedPath::anchorFor(folder, paths::homeFolder()), folder);
  if (!looked)
    return folder + looked.error().reason();
  auto held = looked->reopenFolder();
  if (!held)
    return folder + held.error().reason();
  const auto there = identityAt(held->fd.get(), lastPathComponent(path));
  if (!there || static_cast<int64_t>(there->device) != expected.device ||
      there->inode != expected.inode)
    return path + ": another file stands there now";
  if (walked)
    *walked = *looked;
  return std::move(std::move(held).value().fd);
}

std::string notRecordedMessage(const Fault &fault) {
  return "could not record the swap: " +
         (fault.message.empty() ? std::string(std::strerror(fault.error)) : fault.message);
}

std::optional<std::string> folderMovedFrom(int folder, const ScannedPath &road) {
  const auto held = identityAt(folder, "");
  const auto reached = road.reopenFolder();
  const auto there = reached ? identityAt(reached->fd.get(), "") : std::nullopt;
  if (held && there && held->matches(*there, true))
    return std::nullopt;
  char now[PATH_MAX];
  const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::to_string(folder)).c_str(), now, sizeof now - 1);
  return length > 0 ? std::string(now, static_cast<size_t>(length)) : std::string();
}

Expected<Made, int> makeEmptyFile(int folder, const std::string &name) {
  auto created = held::createFile(folder, name, 0600);
  if (!created)
    return created.error().error;
  Made made{{}, std::move(created).value()};
  const auto identity = identityAt(made.fd.get(), "");
  if (!identity)
    return errno;
  made.identity = *identity;
  return made;
}

void removeHeld(int folder, const std::string &name, const FileIdentity &made) {
  held::removeFile(folder, name, made);
}

Temporary::~Temporary() { discard(); }

int Temporary::create(int folder, const std::string &path,
                      const std::function<std::string()> &names,
                      const std::function<int(const std::string &)> &claim, const Make &make) {
  const auto folderOf = [](const std::string &file) {
    const std::string above = parentFolder(file);
    return above.empty() ? std::string(".") : above;
  };
  for (int attempt = 0; attempt < nameAttempts; ++attempt) {
    const std::string candidate = names();
    // The file is made in the held folder: a name elsewhere would not be where it is said to be.
    if (folderOf(candidate) != folderOf(path))
      return EINVAL;
    if (claim)
      if (const int error = claim(candidate))
        return error;
    auto made = make(folder, lastPathComponent(candidate));
    if (!made) {
      if (made.error() == EEXIST)
        continue;
      return made.error();
    }
    Made file = std::move(made).value();
    fd_ = std::move(file.fd);
    identity_ = file.identity;
    folder_ = folder;
    path_ = candidate;
    made_ = true;
    return 0;
  }
  return EEXIST;
}

void Temporary::discard() {
  fd_.reset();
  if (!made_)
    return;
  made_ = false;
  remove_(folder_, name(), identity_);
}

} // namespace baylark::swapRecipe
