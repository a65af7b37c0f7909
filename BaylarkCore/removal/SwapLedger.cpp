#include "SwapLedger.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HeldActs.h"
#include "Sha256.h"
#include "StoredJson.h"
#include "TextSplit.h"
#include "Uuid.h"
#include "platform/Accounts.h"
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

// --- the engines' temporary names ------------------------------------------------------------

namespace {

constexpr const char *compressionMarker = ".baylark-";
constexpr const char *compressionSuffix = ".tmp";
constexpr size_t nameLimit = 256;
constexpr size_t cloneDigits = 8;
constexpr size_t compressionDigits = 8;

bool isOneName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool allHex(std::string_view text, bool lowerOnly) {
  return std::all_of(text.begin(), text.end(), [lowerOnly](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f') ||
           (!lowerOnly && c >= 'A' && c <= 'F');
  });
}

// ".baylark-" UUID ".tmp".
bool isUuidForm(const std::string &name) {
  const std::string marker = compressionMarker, suffix = compressionSuffix;
  return name.size() == marker.size() + 36 + suffix.size() && name.starts_with(marker) &&
         name.ends_with(suffix) && uuid::canonical(name.substr(marker.size(), 36)).has_value();
}

// The short form's longest name for `original`: the UUID form stands in where it reaches the limit.
bool needsUuidForm(const std::string &original) {
  return 1 + original.size() + std::strlen(compressionMarker) + compressionDigits +
             std::strlen(compressionSuffix) >=
         nameLimit;
}

} // namespace

std::string newCloneName() { return clonePrefix + uuid::make().substr(0, cloneDigits); }

bool isCloneName(const std::string &name) {
  const std::string prefix = clonePrefix;
  return name.size() == prefix.size() + cloneDigits && name.starts_with(prefix) &&
         allHex(std::string_view(name).substr(prefix.size()), false);
}

std::string newCompressionName(const std::string &original) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  std::ostringstream hex;
  hex << std::hex << static_cast<uint32_t>(generator());
  std::string name = "." + original + compressionMarker + hex.str() + compressionSuffix;
  if (name.size() >= nameLimit)
    name = compressionMarker + uuid::make() + compressionSuffix;
  return name;
}

std::optional<std::string> compressionOriginalOf(const std::string &name) {
  const std::string marker = compressionMarker, suffix = compressionSuffix;
  if (name.empty() || name.size() >= nameLimit || name.front() != '.' || !name.ends_with(suffix))
    return std::nullopt;
  const size_t end = name.size() - suffix.size();
  const size_t at = name.rfind(marker, end);
  if (at == std::string::npos || at < 2)
    return std::nullopt;
  const std::string_view digits =
      std::string_view(name).substr(at + marker.size(), end - at - marker.size());
  // std::hex writes no leading zero.
  if (digits.empty() || digits.size() > compressionDigits || !allHex(digits, true) ||
      (digits.size() > 1 && digits.front() == '0'))
    return std::nullopt;
  std::string original = name.substr(1, at - 1);
  if (!isOneName(original))
    return std::nullopt;
  return original;
}

bool isCompressionName(const std::string &name) {
  return isUuidForm(name) || compressionOriginalOf(name).has_value();
}

bool isTemporaryNameFor(const std::string &temporary, const std::string &original) {
  if (!isOneName(original) || temporary == original)
    return false;
  return isCloneName(temporary) || compressionOriginalOf(temporary) == original ||
         (isUuidForm(temporary) && needsUuidForm(original));
}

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

// --- looks at the files of a swap ------------------------------------------------------------

// One name in an open folder, as it was when looked at.
struct Seen {
  FileIdentity identity;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint64_t links = 0;
  int64_t size = 0;
  struct statx_timestamp modified {
  }, changed{};
  FileKey key() const {
    return {static_cast<int64_t>(identity.device), static_cast<uint64_t>(identity.inode)};
  }
  bool isRegular() const { return S_ISREG(mode); }
};

std::optional<Seen> look(int folder, const std::string &name) {
  struct statx facts {};
  if (::statx(folder, name.c_str(),
              AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0),
              STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
    return std::nullopt;
  Seen seen;
  seen.identity = identityOf(facts);
  seen.mode = facts.stx_mode;
  seen.owner = facts.stx_uid;
  seen.links = facts.stx_nlink;
  seen.size = static_cast<int64_t>(facts.stx_size);
  seen.modified = facts.stx_mtime;
  seen.changed = facts.stx_ctime;
  return seen;
}

bool sameStamp(const struct statx_timestamp &a, const struct statx_timestamp &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool unchanged(const Seen &a, const Seen &b) {
  return a.key() == b.key() && a.size == b.size && sameStamp(a.modified, b.modified) &&
         sameStamp(a.changed, b.changed);
}

// A file of the swap, known by its identity: a rename moves a change time, never a birth.
bool isFile(const FileIdentity &recorded, const Seen &seen) {
  return recorded.matches(seen.identity, true);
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

// The bytes of `a` are those `b` starts with; with `whole`, all of `b`'s.
bool holdsTheStartOf(int folder, const std::string &a, const std::string &b, bool whole) {
  UniqueFd first(openForReadingAt(folder, a)), second(openForReadingAt(folder, b));
  struct stat x {
  }, y{};
  if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &x) != 0 ||
      ::fstat(second.get(), &y) != 0 || !S_ISREG(x.st_mode) || !S_ISREG(y.st_mode) ||
      (whole ? x.st_size != y.st_size : x.st_size > y.st_size))
    return false;
  std::vector<char> one(compareBlock), two(compareBlock);
  for (;;) {
    const ssize_t n = readFully(first.get(), one.data(), one.size());
    const ssize_t m = readFully(second.get(), two.data(), two.size());
    if (n < 0 || m < n || (whole && m != n) ||
        std::memcmp(one.data(), two.data(), static_cast<size_t>(n)) != 0)
      return false;
    if (n < static_cast<ssize_t>(one.size()))
      return true;
  }
}

bool sameBytes(int folder, const std::string &a, const std::string &b) {
  return holdsTheStartOf(folder, a, b, true);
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
  return errnoOf(held::removeFile(folder, name, seen.identity));
}

} // namespace

std::optional<std::string> whyCopyStays(int folder, const std::string &name, const FileKey &copy,
                                        const std::optional<Look> &lastSeen,
                                        const std::string &sha256) {
  const auto first = look(folder, name);
  if (!first || first->key() != copy || !first->isRegular())
    return "another file stands at its name";
  if (first->links != 1)
    return "it has another name";
  const std::string written = "written to meanwhile";
  if (lastSeen &&
      (first->size != lastSeen->size || first->modified.tv_sec != lastSeen->modifiedSeconds ||
       first->modified.tv_nsec != lastSeen->modifiedNanoseconds))
    return written;
  if (heldByAnyone(copy))
    return "in use";
  if (!sha256.empty() && digestAt(folder, name) != sha256)
    return written;
  const auto last = look(folder, name);
  if (!last || !unchanged(*first, *last))
    return written;
  return std::nullopt;
}

// --- the records' folder ---------------------------------------------------------------------

namespace {

// Whether `group` is this user's private group, looked up again once the answer is a second old:
// a run's swaps pass the same folders again and again, and one look reads the whole account
// list.
bool isOwnPrivateGroup(gid_t group) {
  using Clock = std::chrono::steady_clock;
  static std::mutex lock;
  static std::map<std::pair<gid_t, uid_t>, std::pair<bool, Clock::time_point>> answers;
  const std::pair key{group, ::geteuid()};
  const auto now = Clock::now();
  {
    std::lock_guard hold(lock);
    if (const auto known = answers.find(key);
        known != answers.end() && now - known->second.second < std::chrono::seconds(1))
      return known->second.first;
  }
  const bool answer = isPrivateGroupOf(group, key.second, systemAccounts());
  std::lock_guard hold(lock);
  answers[key] = {answer, now};
  return answer;
}

std::string groupName(gid_t id) {
  const auto groups = systemAccounts().groups(id);
  return groups.empty() ? std::to_string(id) : groups.front().name;
}

// A folder on the way to the records: one that only root or this user may change.
std::optional<std::string> problemAbove(const struct stat &facts, const std::string &path) {
  if (facts.st_uid != 0 && facts.st_uid != ::geteuid())
    return path + " above it belongs to another user";
  // In a sticky folder only an entry's owner may rename or remove it.
  if (facts.st_mode & S_ISVTX)
    return std::nullopt;
  if (facts.st_mode & S_IWOTH)
    return path + " above it may be changed by other users";
  if ((facts.st_mode & S_IWGRP) && !isOwnPrivateGroup(facts.st_gid))
    return path + " above it may be changed by other users of group " + groupName(facts.st_gid);
  return std::nullopt;
}

Expected<UniqueFd, Refusal> walkToRecords(const std::string &path) {
  const std::string where = "the swap records' folder " + path;
  if (path.empty() || path.front() != '/')
    return Refusal{EINVAL, where + " is not an absolute path"};
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string reached;
  struct stat facts {};
  for (const std::string &name : splitDroppingEmpty(path, '/')) {
    if (at.get() < 0 || ::fstat(at.get(), &facts) != 0)
      return Refusal{errno, where + ": " + std::strerror(errno)};
    if (const auto problem = problemAbove(facts, reached.empty() ? "/" : reached))
      return Refusal{EPERM, where + ": the folder " + *problem};
    if (name == "." || name == "..")
      return Refusal{EINVAL, where + " is not a plain path"};
    reached += "/" + name;
    auto next = held::openEntry(at.get(), name, O_PATH | O_DIRECTORY);
    if (next) {
      at = std::move(next).value();
      continue;
    }
    const int error = next.error().error;
    if (error == ENOENT)
      return Refusal{ENOENT, where + " does not exist"};
    if (error == ELOOP || error == ENOTDIR)
      return Refusal{EPERM, where + " is reached through a link (" + reached + ")"};
    return Refusal{error, where + ": " + std::strerror(error)};
  }
  if (::fstat(at.get(), &facts) != 0)
    return Refusal{errno, where + ": " + std::strerror(errno)};
  if (facts.st_uid != ::geteuid())
    return Refusal{EPERM, where + " belongs to another user"};
  if (facts.st_mode & 077)
    return Refusal{EPERM, where + " is open to other users"};
  return at;
}

} // namespace

Expected<UniqueFd, Refusal> holdRecords(bool make) {
  const std::string path = folder();
  if (make && !paths::makeFolders(path))
    return Refusal{errno, "the swap records' folder " + path + ": " + std::strerror(errno)};
  return walkToRecords(path);
}

// --- records ---------------------------------------------------------------------------------

namespace {

nlohmann::json identityJson(const FileIdentity &identity) {
  nlohmann::json json{{"device", identity.device}, {"inode", identity.inode}};
  if (identity.born) {
    json["born"] = *identity.born;
    json["bornIsChange"] = identity.bornIsChange;
  }
  return json;
}

FileIdentity identityFromJson(const nlohmann::json &json) {
  FileIdentity identity{json.at("device").get<uint64_t>(), json.at("inode").get<uint64_t>()};
  if (const auto born = json.find("born"); born != json.end()) {
    identity.born = born->get<int64_t>();
    identity.bornIsChange = json.at("bornIsChange").get<bool>();
  }
  return identity;
}

// The nested form, else the (device, inode) that records kept before it.
FileIdentity identityFrom(const nlohmann::json &json, const char *nested, const char *device,
                          const char *inode) {
  const auto found = json.find(nested);
  if (found == json.end())
    return {json.at(device).get<uint64_t>(), json.at(inode).get<uint64_t>()};
  return identityFromJson(*found);
}

// A leftover told once: when, and the file as it was then.
struct Reported {
  int64_t at = 0; // seconds since 1970
  std::string as;
  bool operator==(const Reported &) const = default;
};

struct Entry {
  int32_t pid = 0;
  uint64_t started = 0;
  std::string boot;
  bool kept = false;
  FileIdentity folderIdentity, originalIdentity;
  Swap swap;
  std::optional<Reported> reported{};
};

std::optional<std::string> recordText(const Entry &entry) {
  const Swap &swap = entry.swap;
  nlohmann::json json{{"pid", entry.pid},
                      {"started", entry.started},
                      {"boot", entry.boot},
                      {"kept", entry.kept},
                      {"folder", swap.folder},
                      {"folderDevice", static_cast<int64_t>(entry.folderIdentity.device)},
                      {"folderInode", entry.folderIdentity.inode},
                      {"folderIdentity", identityJson(entry.folderIdentity)},
                      {"temporary", swap.temporaryName},
                      {"original", swap.originalName},
                      {"device", swap.original.device},
                      {"inode", swap.original.inode},
                      {"originalIdentity", identityJson(entry.originalIdentity)},
                      {"sha256", swap.sha256}};
  if (swap.temporary)
    json["temporaryIdentity"] = identityJson(*swap.temporary);
  if (entry.reported)
    json["reported"] = {{"at", entry.reported->at}, {"as", entry.reported->as}};
  return storedJsonText(json);
}

std::optional<Entry> entryFrom(const std::string &text) {
  try {
    const auto json = nlohmann::json::parse(text);
    Entry entry;
    entry.pid = json.at("pid").get<int32_t>();
    entry.started = json.at("started").get<uint64_t>();
    entry.boot = json.at("boot").get<std::string>();
    entry.kept = json.value("kept", false);
    entry.folderIdentity = identityFrom(json, "folderIdentity", "folderDevice", "folderInode");
    entry.originalIdentity = identityFrom(json, "originalIdentity", "device", "inode");
    entry.swap.folder = json.at("folder").get<std::string>();
    entry.swap.temporaryName = json.at("temporary").get<std::string>();
    entry.swap.originalName = json.at("original").get<std::string>();
    entry.swap.original = {json.at("device").get<int64_t>(), json.at("inode").get<uint64_t>()};
    entry.swap.sha256 = json.at("sha256").get<std::string>();
    if (const auto made = json.find("temporaryIdentity"); made != json.end())
      entry.swap.temporary = identityFromJson(*made);
    if (const auto told = json.find("reported"); told != json.end())
      entry.reported = Reported{told->at("at").get<int64_t>(), told->at("as").get<std::string>()};
    return entry;
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
}

bool isRecordName(const std::string &name) {
  return name.size() > 5 && name.ends_with(".json") && name.front() != '.';
}

// What a record's own write left when it was cut short, with the writer's pid: the held
// writer's ".<record>.<pid>.<n>.tmp", or "<record>.tmp-XXXXXX" of the writer records had before
// (0: no writer of these is left).
std::optional<int32_t> recordWriteLeftover(const std::string &name) {
  static const std::regex held(R"(\.[^.].*\.json\.([0-9]{1,9})\.[0-9]{1,9}\.tmp)"),
      before(R"([^.].*\.json\.tmp-.+)");
  std::smatch found;
  if (std::regex_match(name, found, held))
    return std::stoi(found[1].str());
  if (std::regex_match(name, before))
    return 0;
  return std::nullopt;
}

bool processExists(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// A record file this user wrote and no one else may have changed; else why not.
std::optional<std::string> notOwnRecord(const Seen &seen) {
  if (!seen.isRegular())
    return "not a file";
  if (seen.owner != ::geteuid())
    return "written by another user";
  if (seen.mode & (S_IWGRP | S_IWOTH))
    return "writable by other users";
  return std::nullopt;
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

// A record of the records' folder, opened and locked for one run, or why it is not acted on.
struct OpenRecord {
  UniqueFd fd;
  Seen seen;
  std::optional<Entry> entry; // nothing: unreadable
};

std::optional<OpenRecord> openRecord(int records, const std::string &name, std::string *refused) {
  OpenRecord open;
  if (auto opened = held::openEntry(records, name, O_RDONLY | O_NONBLOCK))
    open.fd = std::move(opened).value();
  const auto seen = open.fd.get() < 0 ? std::nullopt : look(open.fd.get(), "");
  if (!seen)
    return std::nullopt;
  if (const auto why = notOwnRecord(*seen)) {
    *refused = *why;
    return std::nullopt;
  }
  // Another run settling it holds the lock.
  if (::flock(open.fd.get(), LOCK_EX | LOCK_NB) != 0)
    return std::nullopt;
  open.seen = *seen;
  const auto text = readOpen(open.fd.get());
  open.entry = text ? entryFrom(*text) : std::nullopt;
  return open;
}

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

std::string folder() { return paths::appSupportFolder() + "/swaps"; }

int Record::write() const {
  Entry entry;
  entry.pid = static_cast<int32_t>(::getpid());
  entry.started = startTicks(entry.pid).value_or(0);
  entry.boot = bootId();
  entry.kept = kept_;
  entry.folderIdentity = folderIdentity_;
  entry.originalIdentity = originalIdentity_;
  entry.swap = swap_;
  const auto text = recordText(entry);
  if (!text)
    return EILSEQ;
  return errnoOf(held::replaceFile(records_.get(), name_, *text, 0600));
}

bool Record::leftoverStands() const {
  const auto seen = look(folder_.get(), swap_.temporaryName);
  return seen &&
         (isFile(originalIdentity_, *seen) || (swap_.temporary && isFile(*swap_.temporary, *seen)));
}

Record::~Record() {
  if (name_.empty())
    return;
  if (leftoverStands()) {
    kept_ = true;
    write();
    return;
  }
  held::removeFile(records_.get(), name_);
}

int Record::retarget(const std::string &temporaryName) {
  if (!isTemporaryNameFor(temporaryName, swap_.originalName))
    return EINVAL;
  swap_.temporaryName = temporaryName;
  swap_.temporary.reset();
  return write();
}

int Record::noteTemporary(const FileIdentity &made) {
  swap_.temporary = made;
  return write();
}

std::shared_ptr<Record> record(int folder, const Swap &swap, Refusal *refused) {
  const auto fail = [refused](Refusal why) -> std::shared_ptr<Record> {
    if (refused)
      *refused = std::move(why);
    return nullptr;
  };
  const auto failed = [&fail](int code, const std::string &what) {
    return fail({code, what + ": " + std::strerror(code)});
  };
  if (!isTemporaryNameFor(swap.temporaryName, swap.originalName))
    return fail({EINVAL, swap.temporaryName + " is not a temporary name the engines make for " +
                             swap.originalName});
  auto records = holdRecords(true);
  if (!records)
    return fail(records.error());
  std::shared_ptr<Record> made(new Record());
  made->records_ = std::move(std::move(records).value());
  made->folder_ = UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  const auto folderIdentity = identityAt(folder, "");
  if (made->folder_.get() < 0 || !folderIdentity)
    return failed(errno, swap.folder);
  made->folderIdentity_ = *folderIdentity;
  made->swap_ = swap;
  // The original's birth too, where it is still at its name as the swap saw it.
  made->originalIdentity_ = {static_cast<uint64_t>(swap.original.device), swap.original.inode};
  if (const auto there = identityAt(folder, swap.originalName);
      there && there->device == made->originalIdentity_.device &&
      there->inode == made->originalIdentity_.inode)
    made->originalIdentity_ = *there;
  const std::string name = uuid::make() + ".json";
  made->name_ = name;
  if (const int error = made->write()) {
    made->name_.clear();
    return failed(error, "the swap record in " + swapLedger::folder());
  }
  return made;
}

std::shared_ptr<Record> record(const Swap &swap, Refusal *refused) {
  const auto folderFd = held::holdFolder(swap.folder, false);
  if (!folderFd) {
    if (refused)
      *refused = {folderFd.error().error, swap.folder + ": " + folderFd.error().reason()};
    return nullptr;
  }
  return record(folderFd->get(), swap, refused);
}

// --- settling --------------------------------------------------------------------------------

namespace {

constexpr int64_t secondsPerDay = 86400;

// The leftover as it was told: a later look that finds it so tells nothing new.
std::string fingerprint(const Seen &seen) {
  return std::to_string(seen.identity.inode) + " " + std::to_string(seen.size) + " " +
         std::to_string(seen.modified.tv_sec) + "." + std::to_string(seen.modified.tv_nsec);
}

struct Settler {
  int folder;
  std::string folderPath;
  double now = 0;
  // Set where the record is to note a leftover told once.
  std::optional<Reported> *told = nullptr;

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

  // The original, untouched, beside a file written to since the exchange: the file holds the
  // user's latest bytes and this its state before the swap. Told once, it is the user's to
  // remove or to put back; it goes `keptOriginalDays` after that where it is still as told.
  std::optional<SwapLeftover> keptOriginal(const Entry &entry, const Seen &seen) const {
    const std::string &temporary = entry.swap.temporaryName, &original = entry.swap.originalName;
    if (entry.reported && entry.reported->as == fingerprint(seen))
      return removed(temporary, original, seen,
                     "the state before the swap, kept " + std::to_string(keptOriginalDays) +
                         " days since it was named; the file at its name holds the latest bytes");
    if (told)
      *told = Reported{static_cast<int64_t>(now), fingerprint(seen)};
    const std::string before = isCloneName(temporary) ? "shared with a duplicate" : "rewritten";
    return leftover(temporary, original, SwapLeftover::Fate::kept,
                    at(temporary) + " holds " + at(original) + " as it was before it was " +
                        before + "; the file was written to since and its latest bytes are at " +
                        at(original) +
                        ". Remove the older one, or move it back over the file, as "
                        "you choose: it is kept " +
                        std::to_string(keptOriginalDays) + " days, then removed");
  }

  // The recorded swap's leftover at its temporary name, seen as `seen`; nothing where there is
  // nothing new to tell.
  std::optional<SwapLeftover> settle(const Entry &entry, const Seen &seen) const {
    const Swap &swap = entry.swap;
    const std::string &temporary = swap.temporaryName, &original = swap.originalName;
    const auto kept = [&](std::string why) {
      return leftover(temporary, original, SwapLeftover::Fate::kept, std::move(why));
    };
    if (!seen.isRegular())
      return kept("not a regular file; not acted on");
    if (seen.links != 1)
      return kept("it has other names; kept");
    const bool isOriginal = isFile(entry.originalIdentity, seen);
    if (!isOriginal && swap.temporary && !isFile(*swap.temporary, seen))
      return kept("not the file the swap made; not acted on");
    const bool held = heldByAnyone(seen.key());
    const auto there = look(folder, original);
    if (!there) {
      if (!isOriginal)
        return kept("a copy of a file that is gone; kept");
      if (const auto moved = held::moveNoReplace(folder, temporary, folder, original); !moved)
        return kept("could not be put back: " + moved.error().reason());
      return leftover(temporary, original, SwapLeftover::Fate::putBack, "put back at its name");
    }
    if (!there->isRegular())
      return kept("its name holds something else; kept");
    if (isOriginal) {
      // Told once and as it was then: nothing is read again until its time is up.
      if (entry.reported && entry.reported->as == fingerprint(seen) &&
          now - static_cast<double>(entry.reported->at) <
              static_cast<double>(keptOriginalDays * secondsPerDay))
        return std::nullopt;
      // After the exchange: the copy at its name completes the swap where it holds the same
      // bytes, and goes back where it was while it is untouched.
      const bool copyThere = !swap.temporary || isFile(*swap.temporary, *there);
      if (!held && copyThere && sameBytes(folder, temporary, original))
        return removed(temporary, original, seen, "the same bytes are at its name");
      if (copyThere && !swap.sha256.empty() && digestAt(folder, original) == swap.sha256)
        return putBack(swap, *there);
      if (held)
        return kept("in use; kept");
      if (!swap.sha256.empty() && digestAt(folder, temporary) == swap.sha256)
        return keptOriginal(entry, seen);
      return kept("differs from the file at its name; kept");
    }
    if (held)
      return kept("in use; kept");
    if (sameBytes(folder, temporary, original))
      return removed(temporary, original, seen, "the same bytes are at its name");
    // Made by the swap beside the original: an untouched copy, or one cut short by the kill,
    // holds nothing of the user's that is not at the original's name.
    if (!swap.sha256.empty() && digestAt(folder, temporary) == swap.sha256)
      return removed(temporary, original, seen, "an untouched copy");
    if (isFile(entry.originalIdentity, *there) &&
        holdsTheStartOf(folder, temporary, original, false))
      return removed(temporary, original, seen, "a copy cut short beside the original");
    return kept("differs from the file at its name; kept");
  }

  // The original at its temporary name, its copy untouched at its name: the two change places
  // again, and the copy goes unless something was written to it meanwhile.
  SwapLeftover putBack(const Swap &swap, const Seen &copy) const {
    const std::string &temporary = swap.temporaryName, &original = swap.originalName;
    const auto now = look(folder, original);
    if (!now || !unchanged(copy, *now) || !held::exchange(folder, temporary, original))
      return leftover(temporary, original, SwapLeftover::Fate::kept, "could not be put back; kept");
    const Look lastSeen{copy.key(), copy.size, copy.modified.tv_sec, copy.modified.tv_nsec};
    auto why = whyCopyStays(folder, temporary, copy.key(), lastSeen, swap.sha256);
    if (!why)
      if (const auto removed = held::removeFile(folder, temporary, copy.identity); !removed)
        why = removed.error().reason();
    if (why)
      return leftover(temporary, original, SwapLeftover::Fate::putBack,
                      "put back at its name; its copy stays at " + at(temporary) + " (" + *why +
                          ")");
    return leftover(temporary, original, SwapLeftover::Fate::putBack, "put back at its name");
  }
};

// The folder at `path` while it is still the one recorded.
UniqueFd openRecordedFolder(const std::string &path, const FileIdentity &identity) {
  auto opened = held::holdFolder(path, false);
  if (!opened)
    return UniqueFd();
  UniqueFd fd = std::move(opened).value();
  const auto now = identityAt(fd.get(), "");
  if (!now || !identity.matches(*now, true))
    return UniqueFd();
  return fd;
}

SwapLeftover notActedOn(const std::string &path, std::string why) {
  return {path, "", SwapLeftover::Fate::kept, std::move(why)};
}

// The recorded folder is gone from its volume while that volume is mounted: another folder
// stands at its path on that volume, or the path ends on it before reaching the folder. A
// volume away, a link or anything unreadable on the way does not show that.
bool goneFromItsVolume(const std::string &path, const FileIdentity &identity) {
  // A path relative to some run's own folder tells nothing from here.
  if (!path.starts_with("/"))
    return false;
  for (std::string at = path;;) {
    struct statx facts {};
    if (::statx(AT_FDCWD, at.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &facts) == 0) {
      const FileIdentity found = identityOf(facts);
      return S_ISDIR(facts.stx_mode) && found.device == identity.device &&
             (at != path || !identity.matches(found, true));
    }
    if (errno != ENOENT || at == "/" || at.empty())
      return false;
    const std::string above = parentFolder(at);
    at = above.empty() ? "/" : above;
  }
}

// What a record comes to once its swap is looked at.
struct Settled {
  bool done = false;                // the record goes
  std::optional<Reported> reported; // it stays, noting a leftover told once
};

// One record of the records' folder settled.
Settled settleOne(const Entry &entry, double now, std::vector<SwapLeftover> &found) {
  const Swap &swap = entry.swap;
  const std::string temporaryPath = swap.folder + "/" + swap.temporaryName;
  if (!isTemporaryNameFor(swap.temporaryName, swap.originalName)) {
    found.push_back(notActedOn(temporaryPath, "not a temporary name of the engines; not acted on"));
    return {};
  }
  const UniqueFd folderFd = openRecordedFolder(swap.folder, entry.folderIdentity);
  if (folderFd.get() < 0) {
    if (goneFromItsVolume(swap.folder, entry.folderIdentity)) {
      found.push_back({temporaryPath, swap.folder + "/" + swap.originalName,
                       SwapLeftover::Fate::kept,
                       "its folder " + swap.folder +
                           " is gone from its volume: the swap is forgotten (a folder moved "
                           "elsewhere still holds " +
                           swap.temporaryName + ")"});
      return {true, std::nullopt};
    }
    // Its volume may be away: the record stays until it leads to its folder again.
    found.push_back(notActedOn(temporaryPath, "its folder is not where it was; not acted on"));
    return {};
  }
  const auto seen = look(folderFd.get(), swap.temporaryName);
  if (!seen)
    return {true, std::nullopt};
  Settled settled;
  const Settler settler{folderFd.get(), swap.folder, now, &settled.reported};
  if (auto leftover = settler.settle(entry, *seen))
    found.push_back(std::move(*leftover));
  // What stays at the temporary name is looked at again by the next run.
  settled.done = !look(folderFd.get(), swap.temporaryName);
  return settled;
}

// Notes in the record what was told once; a record that cannot be rewritten tells it again.
void noteReported(int records, const std::string &name, Entry entry, const Reported &reported) {
  entry.reported = reported;
  if (const auto text = recordText(entry))
    held::replaceFile(records, name, *text, 0600);
}

double wallClock() {
  struct timespec time {};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

} // namespace

std::vector<SwapLeftover> settleRecorded() { return settleRecorded(wallClock()); }

std::vector<SwapLeftover> settleRecorded(double now) {
  std::vector<SwapLeftover> found;
  const auto records = holdRecords(false);
  if (!records) {
    if (records.error().error != ENOENT)
      found.push_back(notActedOn(folder(), "its records are not read: " + records.error().why));
    return found;
  }
  const int recordsFd = records->get();
  const std::string here = folder();
  for (const std::string &name : listFolder(recordsFd).value_or(std::vector<std::string>{})) {
    if (const auto writer = recordWriteLeftover(name)) {
      if (!processExists(*writer))
        if (const auto seen = look(recordsFd, name); seen && seen->isRegular())
          held::removeFile(recordsFd, name, seen->identity);
      continue;
    }
    if (!isRecordName(name))
      continue;
    std::string refused;
    const auto open = openRecord(recordsFd, name, &refused);
    if (!open) {
      if (!refused.empty())
        found.push_back(
            notActedOn(here + "/" + name, "a swap record " + refused + "; not acted on"));
      continue;
    }
    const auto &entry = open->entry;
    if (entry && !entry->kept && isAlive(entry->pid, entry->started, entry->boot))
      continue;
    // A record that cannot be read is no record this version wrote: it leads nowhere.
    if (!entry) {
      held::removeFile(recordsFd, name, open->seen.identity);
      continue;
    }
    const Settled settled = settleOne(*entry, now, found);
    if (settled.done)
      held::removeFile(recordsFd, name, open->seen.identity);
    else if (settled.reported)
      noteReported(recordsFd, name, *entry, *settled.reported);
  }
  return found;
}

namespace {

// The temporary files that records name, as folder + "/" + name; nothing when the records
// cannot be read from a folder of this user's own. A record is written before its file is
// made, so a file seen before this call that is not among them belongs to no swap.
std::optional<std::set<std::string>> recordedPaths() {
  std::set<std::string> paths;
  const auto records = holdRecords(false);
  if (!records)
    return records.error().error == ENOENT ? std::optional(paths) : std::nullopt;
  for (const std::string &name : listFolder(records->get()).value_or(std::vector<std::string>{})) {
    if (!isRecordName(name))
      continue;
    const auto file = held::openEntry(records->get(), name, O_RDONLY | O_NONBLOCK);
    const auto seen = file ? look(file->get(), "") : std::nullopt;
    if (!seen || notOwnRecord(*seen))
      return std::nullopt;
    const auto text = readOpen(file->get());
    if (const auto entry = text ? entryFrom(*text) : std::nullopt)
      paths.insert(entry->swap.folder + "/" + entry->swap.temporaryName);
  }
  return paths;
}

std::optional<SwapLeftover> settleUnrecordedOne(int folderFd, const std::string &folderPath,
                                                const std::string &name, const Seen &seen,
                                                const std::vector<std::string> &originals) {
  const Settler settler{folderFd, folderPath};
  if (heldByAnyone(seen.key()))
    return settler.leftover(name, "", SwapLeftover::Fate::kept, "in use; kept");
  for (const std::string &original : originals) {
    const auto there = look(folderFd, original);
    if (there && there->isRegular() && there->size == seen.size && there->key() != seen.key() &&
        sameBytes(folderFd, name, original))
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
    const auto heldFolder = held::holdFolder(folderPath, false);
    if (!heldFolder)
      continue;
    const UniqueFd &folderFd = *heldFolder;
    std::vector<std::pair<std::string, Seen>> candidates;
    for (const std::string &name :
         listFolder(folderFd.get()).value_or(std::vector<std::string>{})) {
      if (!isTemporary(name))
        continue;
      const auto seen = look(folderFd.get(), name);
      if (!seen || !seen->isRegular() || seen->links != 1 || (seen->mode & 07777) != 0600 ||
          seen->owner != user ||
          static_cast<double>(seen->changed.tv_sec) +
                  static_cast<double>(seen->changed.tv_nsec) / 1e9 >=
              runStart)
        continue;
      candidates.emplace_back(name, *seen);
    }
    if (candidates.empty())
      continue;
    // Records that cannot be trusted may name any of them.
    const auto recorded = recordedPaths();
    if (!recorded)
      return found;
    for (const auto &[name, seen] : candidates) {
      if (recorded->count(folderPath + "/" + name))
        continue;
      if (auto leftover = settleUnrecordedOne(folderFd.get(), folderPath, name, seen,
                                              originalsOf(folderPath, name)))
        found.push_back(std::move(*leftover));
    }
  }
  return found;
}

} // namespace baylark::swapLedger
