#include "SwapLedger.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Sha256.h"
#include "Uuid.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {
constexpr const char *fateNames[] = {"removed", "putBack", "kept"};
} // namespace

nlohmann::json toJson(const SwapLeftover &leftover) {
  return {{"path", leftover.path},
          {"originalPath", leftover.originalPath},
          {"fate", fateNames[static_cast<int>(leftover.fate)]},
          {"message", leftover.message}};
}

SwapLeftover swapLeftoverFromJson(const nlohmann::json &json) {
  SwapLeftover leftover;
  leftover.path = json.at("path").get<std::string>();
  leftover.originalPath = json.at("originalPath").get<std::string>();
  const std::string fate = json.at("fate").get<std::string>();
  const auto *found = std::find(std::begin(fateNames), std::end(fateNames), fate);
  if (found == std::end(fateNames))
    throw nlohmann::json::other_error::create(501, "unknown fate " + fate, &json);
  leftover.fate = static_cast<SwapLeftover::Fate>(found - std::begin(fateNames));
  leftover.message = json.at("message").get<std::string>();
  return leftover;
}

} // namespace baylark

namespace baylark::swapLedger {
namespace {

constexpr size_t recordLimit = 64 * 1024;
constexpr size_t compareBlock = 1 << 20;

// What tells this boot and a process of it from any other: a pid is reused, its start is not.
std::string bootId() {
  static const std::string id = [] {
    auto text = readWholeFile("/proc/sys/kernel/random/boot_id", nullptr, 256);
    std::string value = text.value_or("");
    while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
      value.pop_back();
    return value;
  }();
  return id;
}

// Field 22 of /proc/PID/stat: when the process started, in clock ticks since boot.
std::optional<uint64_t> startTicks(int32_t pid) {
  const auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat", nullptr, 4096);
  if (!stat)
    return std::nullopt;
  // The name in parentheses may hold blanks and parentheses: the fields start after the last ")".
  const size_t close = stat->rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  size_t at = close + 2;
  for (int field = 3; field < 22 && at < stat->size(); ++field) {
    at = stat->find(' ', at);
    if (at == std::string::npos)
      return std::nullopt;
    ++at;
  }
  try {
    return std::stoull(stat->substr(at));
  } catch (...) {
    return std::nullopt;
  }
}

bool isAlive(int32_t pid, uint64_t started, const std::string &boot) {
  return boot == bootId() && startTicks(pid) == started;
}

nlohmann::json toJson(const Swap &swap) {
  struct stat folder {};
  ::stat(swap.folder.c_str(), &folder);
  return {{"pid", static_cast<int32_t>(::getpid())},
          {"started", startTicks(static_cast<int32_t>(::getpid())).value_or(0)},
          {"boot", bootId()},
          {"folder", swap.folder},
          {"folderDevice", static_cast<int64_t>(folder.st_dev)},
          {"folderInode", static_cast<uint64_t>(folder.st_ino)},
          {"temporary", swap.temporaryName},
          {"original", swap.originalName},
          {"device", swap.original.device},
          {"inode", swap.original.inode},
          {"sha256", swap.sha256}};
}

struct Entry {
  int32_t pid = 0;
  uint64_t started = 0;
  std::string boot;
  FileKey folderKey;
  Swap swap;
};

std::optional<Entry> entryFrom(const std::string &text) {
  try {
    const auto json = nlohmann::json::parse(text);
    Entry entry;
    entry.pid = json.at("pid").get<int32_t>();
    entry.started = json.at("started").get<uint64_t>();
    entry.boot = json.at("boot").get<std::string>();
    entry.folderKey = {json.at("folderDevice").get<int64_t>(),
                       json.at("folderInode").get<uint64_t>()};
    entry.swap.folder = json.at("folder").get<std::string>();
    entry.swap.temporaryName = json.at("temporary").get<std::string>();
    entry.swap.originalName = json.at("original").get<std::string>();
    entry.swap.original = {json.at("device").get<int64_t>(), json.at("inode").get<uint64_t>()};
    entry.swap.sha256 = json.at("sha256").get<std::string>();
    return entry;
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
}

// One name in an open folder, as it was when looked at.
struct Seen {
  struct stat facts {};
  FileKey key() const {
    return {static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
  }
  bool isRegular() const { return S_ISREG(facts.st_mode); }
};

std::optional<Seen> look(int folder, const std::string &name) {
  Seen seen;
  if (::fstatat(folder, name.c_str(), &seen.facts, AT_SYMLINK_NOFOLLOW) != 0)
    return std::nullopt;
  return seen;
}

bool unchanged(const Seen &a, const Seen &b) {
  const struct stat &x = a.facts, &y = b.facts;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino && x.st_size == y.st_size &&
         x.st_mtim.tv_sec == y.st_mtim.tv_sec && x.st_mtim.tv_nsec == y.st_mtim.tv_nsec &&
         x.st_ctim.tv_sec == y.st_ctim.tv_sec && x.st_ctim.tv_nsec == y.st_ctim.tv_nsec;
}

ssize_t readFully(int fd, char *buffer, size_t bytes) {
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::read(fd, buffer + got, bytes - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool sameBytes(int folder, const std::string &a, const std::string &b) {
  UniqueFd first(openForReadingAt(folder, a)), second(openForReadingAt(folder, b));
  struct stat x {
  }, y{};
  if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &x) != 0 ||
      ::fstat(second.get(), &y) != 0 || !S_ISREG(x.st_mode) || !S_ISREG(y.st_mode) ||
      x.st_size != y.st_size)
    return false;
  std::vector<char> one(compareBlock), two(compareBlock);
  for (;;) {
    const ssize_t n = readFully(first.get(), one.data(), one.size());
    const ssize_t m = readFully(second.get(), two.data(), two.size());
    if (n < 0 || n != m || std::memcmp(one.data(), two.data(), static_cast<size_t>(n)) != 0)
      return false;
    if (n == 0)
      return true;
  }
}

std::string digestAt(int folder, const std::string &name) {
  UniqueFd file(openForReadingAt(folder, name));
  struct stat facts {};
  if (file.get() < 0 || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
    return {};
  Sha256Hasher hasher;
  if (!hashAll(hasher, compareBlock,
               [&](void *buffer, size_t bytes) { return ::read(file.get(), buffer, bytes); }))
    return {};
  return hexText(hasher.digest());
}

bool heldByAnyone(const FileKey &key) {
  const std::set<FileKey> keys{key};
  return !heldElsewhere(LinuxProcessSource(), &keys).empty();
}

// Removes `name` while it still is the file looked at; 0 or errno.
int removeIfUnchanged(int folder, const std::string &name, const Seen &seen) {
  const auto now = look(folder, name);
  if (!now || !unchanged(seen, *now))
    return ESTALE;
  return held::removeFile(folder, name,
                          FileIdentity{static_cast<uint64_t>(seen.facts.st_dev),
                                       static_cast<uint64_t>(seen.facts.st_ino)});
}

struct Settler {
  int folder;
  std::string folderPath;

  std::string at(const std::string &name) const { return folderPath + "/" + name; }

  SwapLeftover leftover(const std::string &temporary, const std::string &original,
                        SwapLeftover::Fate fate, std::string message) const {
    return {at(temporary), original.empty() ? std::string() : at(original), fate,
            std::move(message)};
  }

  SwapLeftover removed(const std::string &temporary, const std::string &original, const Seen &seen,
                       std::string why) const {
    if (const int error = removeIfUnchanged(folder, temporary, seen))
      return leftover(temporary, original, SwapLeftover::Fate::kept,
                      "could not be removed: " + std::string(std::strerror(error)));
    return leftover(temporary, original, SwapLeftover::Fate::removed, std::move(why));
  }

  // The recorded swap's leftover at `temporary`, seen as `seen`.
  SwapLeftover settle(const Swap &swap, const Seen &seen) const {
    const std::string &temporary = swap.temporaryName, &original = swap.originalName;
    const bool isOriginal = seen.key() == swap.original;
    const bool held = heldByAnyone(seen.key());
    const auto there = look(folder, original);
    if (!there) {
      if (!isOriginal)
        return leftover(temporary, original, SwapLeftover::Fate::kept,
                        "a copy of a file that is gone; kept");
      if (const int error = held::moveNoReplace(folder, temporary, folder, original))
        return leftover(temporary, original, SwapLeftover::Fate::kept,
                        "could not be put back: " + std::string(std::strerror(error)));
      return leftover(temporary, original, SwapLeftover::Fate::putBack, "put back at its name");
    }
    if (!there->isRegular())
      return leftover(temporary, original, SwapLeftover::Fate::kept,
                      "its name holds something else; kept");
    // Made by the swap beside an original that never left its name: a copy, whole or cut short
    // by the kill, holding nothing of the user's.
    if (!held && !isOriginal && there->key() == swap.original)
      return removed(temporary, original, seen, "a copy beside the original");
    if (!held && sameBytes(folder, temporary, original))
      return removed(temporary, original, seen, "the same bytes are at its name");
    if (!held && !isOriginal && !swap.sha256.empty() && digestAt(folder, temporary) == swap.sha256)
      return removed(temporary, original, seen, "an untouched copy");
    if (isOriginal && !swap.sha256.empty() && digestAt(folder, original) == swap.sha256)
      return putBack(swap, *there);
    return leftover(temporary, original, SwapLeftover::Fate::kept,
                    held ? "in use; kept" : "differs from the file at its name; kept");
  }

  // The original at `temporary`, its copy untouched at its name: the two change places again.
  SwapLeftover putBack(const Swap &swap, const Seen &copy) const {
    const std::string &temporary = swap.temporaryName, &original = swap.originalName;
    const auto now = look(folder, original);
    if (!now || !unchanged(copy, *now) || held::exchange(folder, temporary, original) != 0)
      return leftover(temporary, original, SwapLeftover::Fate::kept, "could not be put back; kept");
    // The rename moved its change time: the copy is known by its identity, size and contents'
    // time.
    const auto moved = look(folder, temporary);
    const bool untouched = moved && moved->key() == copy.key() &&
                           moved->facts.st_size == copy.facts.st_size &&
                           moved->facts.st_mtim.tv_sec == copy.facts.st_mtim.tv_sec &&
                           moved->facts.st_mtim.tv_nsec == copy.facts.st_mtim.tv_nsec;
    if (!untouched || heldByAnyone(copy.key()) || removeIfUnchanged(folder, temporary, *moved) != 0)
      return leftover(temporary, original, SwapLeftover::Fate::putBack,
                      "put back at its name; the copy stays at " + at(temporary));
    return leftover(temporary, original, SwapLeftover::Fate::putBack, "put back at its name");
  }
};

// The folder at `path` while it is still the one recorded.
UniqueFd openRecordedFolder(const std::string &path, const FileKey &key) {
  UniqueFd fd;
  struct stat facts {};
  if (held::holdFolder(path, false, &fd) != 0 || ::fstat(fd.get(), &facts) != 0 ||
      FileKey{static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)} != key)
    return UniqueFd();
  return fd;
}

std::optional<std::string> readOpen(int fd) {
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return content;
    content.append(buffer, static_cast<size_t>(n));
    if (content.size() > recordLimit)
      return std::nullopt;
  }
}

bool isRecordName(const std::string &name) {
  return name.size() > 5 && name.ends_with(".json") && name.front() != '.';
}

} // namespace

Expected<UniqueFd, std::string> holdFolderOf(const std::string &path,
                                             const std::optional<ScannedPath> &road,
                                             const FileKey &expected) {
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
  return std::move(std::move(held).value().fd);
}

std::string folder() { return paths::appSupportFolder() + "/swaps"; }

Record::~Record() {
  if (!path_.empty())
    removeStoredFile(path_);
}

int Record::retarget(const std::string &temporaryName) {
  swap_.temporaryName = temporaryName;
  return writeFileAtomically(path_, toJson(swap_).dump(), 0600);
}

std::shared_ptr<Record> record(const Swap &swap, int *error) {
  const std::string here = folder();
  if (!paths::makeFolders(here)) {
    if (error)
      *error = errno;
    return nullptr;
  }
  std::shared_ptr<Record> made(new Record());
  made->swap_ = swap;
  const std::string path = here + "/" + uuid::make() + ".json";
  if (const int failed = writeFileAtomically(path, toJson(swap).dump(), 0600)) {
    if (error)
      *error = failed;
    return nullptr;
  }
  made->path_ = path;
  return made;
}

std::vector<SwapLeftover> settleRecorded() {
  std::vector<SwapLeftover> found;
  const std::string here = folder();
  for (const std::string &name : listFolder(here).value_or(std::vector<std::string>{})) {
    if (!isRecordName(name))
      continue;
    const std::string path = here + "/" + name;
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Another run settling it holds the lock.
    if (file.get() < 0 || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
      continue;
    const auto text = readOpen(file.get());
    const auto entry = text ? entryFrom(*text) : std::nullopt;
    if (entry && isAlive(entry->pid, entry->started, entry->boot))
      continue;
    // A record that cannot be read was cut short while written, before its file was made.
    if (entry) {
      const UniqueFd folderFd = openRecordedFolder(entry->swap.folder, entry->folderKey);
      const auto seen =
          folderFd.get() < 0 ? std::nullopt : look(folderFd.get(), entry->swap.temporaryName);
      if (seen && seen->isRegular() && seen->facts.st_nlink == 1) {
        const Settler settler{folderFd.get(), entry->swap.folder};
        SwapLeftover leftover = settler.settle(entry->swap, *seen);
        const bool kept = leftover.fate == SwapLeftover::Fate::kept;
        if (leftover.fate != SwapLeftover::Fate::removed)
          found.push_back(std::move(leftover));
        // What stays is looked at again by the next run.
        if (kept)
          continue;
      }
    }
    removeStoredFile(path);
  }
  return found;
}

namespace {

// The temporary files that records name, as folder + "/" + name. A record is written before its
// file is made, so a file seen before this call that is not among them belongs to no swap.
std::set<std::string> recordedPaths() {
  std::set<std::string> paths;
  const std::string here = folder();
  for (const std::string &name : listFolder(here).value_or(std::vector<std::string>{})) {
    if (!isRecordName(name))
      continue;
    const auto text = readWholeFile(here + "/" + name, nullptr, recordLimit);
    if (const auto entry = text ? entryFrom(*text) : std::nullopt)
      paths.insert(entry->swap.folder + "/" + entry->swap.temporaryName);
  }
  return paths;
}

std::optional<SwapLeftover> settleOne(int folderFd, const std::string &folderPath,
                                      const std::string &name, const Seen &seen,
                                      const std::vector<std::string> &originals) {
  const Settler settler{folderFd, folderPath};
  if (heldByAnyone(seen.key()))
    return settler.leftover(name, "", SwapLeftover::Fate::kept, "in use; kept");
  for (const std::string &original : originals) {
    const auto there = look(folderFd, original);
    if (there && there->isRegular() && there->facts.st_size == seen.facts.st_size &&
        there->key() != seen.key() && sameBytes(folderFd, name, original))
      return settler.removed(name, original, seen, "the same bytes are at its name");
  }
  return settler.leftover(name, originals.size() == 1 ? originals.front() : "",
                          SwapLeftover::Fate::kept, "differs from the file it was made for; kept");
}

} // namespace

std::vector<SwapLeftover> settleUnrecorded(
    const std::set<std::string> &folders,
    const std::function<bool(const std::string &)> &isTemporary,
    const std::function<std::vector<std::string>(const std::string &folder,
                                                 const std::string &name)> &originalsOf,
    double runStart) {
  std::vector<SwapLeftover> found;
  const uid_t user = ::geteuid();
  for (const std::string &folderPath : folders) {
    UniqueFd folderFd;
    if (held::holdFolder(folderPath, false, &folderFd) != 0)
      continue;
    std::vector<std::pair<std::string, Seen>> candidates;
    for (const std::string &name :
         listFolder(folderFd.get()).value_or(std::vector<std::string>{})) {
      if (!isTemporary(name))
        continue;
      const auto seen = look(folderFd.get(), name);
      if (!seen || !seen->isRegular() || seen->facts.st_nlink != 1 ||
          (seen->facts.st_mode & 07777) != 0600 || seen->facts.st_uid != user ||
          static_cast<double>(seen->facts.st_ctim.tv_sec) +
                  static_cast<double>(seen->facts.st_ctim.tv_nsec) / 1e9 >=
              runStart)
        continue;
      candidates.emplace_back(name, *seen);
    }
    if (candidates.empty())
      continue;
    const std::set<std::string> recorded = recordedPaths();
    for (const auto &[name, seen] : candidates) {
      if (recorded.count(folderPath + "/" + name))
        continue;
      auto leftover =
          settleOne(folderFd.get(), folderPath, name, seen, originalsOf(folderPath, name));
      if (leftover && leftover->fate != SwapLeftover::Fate::removed)
        found.push_back(std::move(*leftover));
    }
  }
  return found;
}

} // namespace baylark::swapLedger
