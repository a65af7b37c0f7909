/*
 * Keeps a JSON file for a swap, so that a later run can tell which file is the original and which
 * the copy. record() walks to the records' folder, notes the identities of the files concerned and
 * writes the first text. Record then rewrites it whole at each stage, and its destructor removes
 * it unless one of the swap's own files still stands at the temporary name. Reading runs the other
 * way: openRecord judges owner and mode, takes the lock, and only then parses. Record::write,
 * recordText and entryFrom must agree on the fields.
 */
#include "SwapRecords.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "HeldActs.h"
#include "StoredJson.h"
#include "SwapNames.h"
#include "TextSplit.h"
#include "Uuid.h"
#include "platform/Accounts.h"
#include "platform/Paths.h"

namespace baylark::swapLedger {

namespace {

// In bytes. A record of exactly 65536 bytes is still read; one byte more and readOpen gives
// nothing, so the file is never parsed.
constexpr size_t recordLimit = 64 * 1024;

// Who may act as a member of `group` beside this user (groupPrivacyOf); the system's answer is
// looked up again once it is a second old: a run's swaps pass the same folders again and again,
// and one look reads the whole account list.
GroupPrivacy privacyOf(gid_t group, const AccountBook &accounts) {
  // Only answers from the system's account book are cached: the key does not say which book was
  // asked, so answers from another book would be mixed with them.
  if (&accounts != &systemAccounts())
    return groupPrivacyOf(group, ::geteuid(), accounts);
  using Clock = std::chrono::steady_clock;
  static std::mutex lock;
  static std::map<std::pair<gid_t, uid_t>, std::pair<GroupPrivacy, Clock::time_point>> answers;
  // The effective user is part of the key because the answer depends on who asks, not on the group
  // alone.
  const std::pair key{group, ::geteuid()};
  const auto now = Clock::now();
  {
    std::lock_guard hold(lock);
    if (const auto known = answers.find(key);
        known != answers.end() && now - known->second.second < std::chrono::seconds(1))
      return known->second.first;
  }
  // The lookup runs with the lock released, so a slow one does not hold up other threads. Two
  // threads may then ask the same question at once, and the later answer simply overwrites the
  // earlier.
  const GroupPrivacy answer = groupPrivacyOf(group, key.second, accounts);
  std::lock_guard hold(lock);
  // The time stored was taken before the lookup began, so a slow lookup makes its answer expire
  // sooner, never later.
  answers[key] = {answer, now};
  return answer;
}

// A group without an entry is shown by its number, such as "1003".
std::string groupName(gid_t id, const AccountBook &accounts) {
  const auto groups = accounts.groups(id);
  return groups.empty() ? std::to_string(id) : groups.front().name;
}

// What the walk to the records has passed.
struct Walked {
  std::string path;     // the folder reached
  std::string ownTop{}; // the first folder of this user's own on the way: closed, it closes all
  // A folder of this user's own that no one else may enter was passed (or is this one): what
  // lies below it is reached by no one else, whatever group may write there.
  bool closedAbove = false;
};

// A folder on the way to the records: one that only root or this user may change.
std::optional<std::string> problemAbove(const struct stat &facts, const Walked &walked,
                                        const AccountBook &accounts) {
  const std::string &path = walked.path;
  // The owner comes first, since an owner can change the mode at any moment whatever it shows now.
  // For a folder of root's the later tests give: 1777 passes as sticky, 0777 is refused, 0775 goes
  // on to the question of who is in the group, and 0755 passes.
  if (facts.st_uid != 0 && facts.st_uid != ::geteuid())
    return path + " above it belongs to another user";
  // In a sticky folder only an entry's owner may rename or remove it.
  if (facts.st_mode & S_ISVTX)
    return std::nullopt;
  if (facts.st_mode & S_IWOTH)
    return path + " above it may be changed by other users";
  if (!(facts.st_mode & S_IWGRP))
    return std::nullopt;
  const std::string group = groupName(facts.st_gid, accounts);
  switch (privacyOf(facts.st_gid, accounts)) {
  case GroupPrivacy::privateToUser:
    return std::nullopt;
  case GroupPrivacy::shared:
    return path + " above it may be changed by other users of group " + group;
  case GroupPrivacy::unknown:
    break;
  }
  // A closed folder higher up excuses only the unknown answer; a group known to be shared has
  // already been refused above.
  if (walked.closedAbove)
    return std::nullopt;
  // An ordinary user cannot read the group shadow file: say so, and what the user can do.
  const std::string &top = walked.ownTop.empty() ? path : walked.ownTop;
  return path + " above it may be changed by members of group " + group +
         ", and the group shadow file, which lists who else may join a group, cannot be read to "
         "show that no one but you may join it: take the group's write permission from that "
         "folder (chmod g-w " +
         path + ") or close " + top + " to other users (chmod 700 " + top + ")";
}

// Each turn of the loop judges the folder already held and then opens the next name in it. For
// /home/u/data/swaps it judges /, /home, /home/u and /home/u/data by problemAbove; swaps itself is
// judged after the loop by a stricter rule. Since each step starts from the held descriptor,
// renaming a folder already passed cannot redirect the walk.
Expected<UniqueFd, Refusal> walkToRecords(const std::string &path, const AccountBook &accounts) {
  const std::string where = "the swap records' folder " + path;
  if (path.empty() || path.front() != '/')
    return Refusal{EINVAL, where + " is not an absolute path"};
  // O_PATH is enough for fstat and for opening entries beneath, and needs no read permission on
  // the folder. A failed open here is noticed by the first test in the loop.
  UniqueFd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  Walked walked{"/"};
  struct stat facts {};
  for (const std::string &name : splitDroppingEmpty(path, '/')) {
    if (at.get() < 0 || ::fstat(at.get(), &facts) != 0)
      return Refusal{errno, where + ": " + std::strerror(errno)};
    if (facts.st_uid == ::geteuid()) {
      if (walked.ownTop.empty())
        walked.ownTop = walked.path;
      // Without search permission for group and others nothing beneath can be reached by name:
      // 0700 counts as closed, 0710 does not. This is set before problemAbove runs, so a folder's
      // own mode counts for itself too.
      if (!(facts.st_mode & (S_IXGRP | S_IXOTH)))
        walked.closedAbove = true;
    }
    if (const auto problem = problemAbove(facts, walked, accounts))
      return Refusal{EPERM, where + ": the folder " + *problem};
    // Either name would make walked.path differ from the folder really held, and ".." would step
    // back out of the folders already judged.
    if (name == "." || name == "..")
      return Refusal{EINVAL, where + " is not a plain path"};
    walked.path = (walked.path == "/" ? "" : walked.path) + "/" + name;
    auto next = held::openEntry(at.get(), name, O_PATH | O_DIRECTORY);
    if (next) {
      at = std::move(next).value();
      continue;
    }
    const int error = next.error().error;
    if (error == ENOENT)
      return Refusal{ENOENT, where + " does not exist"};
    if (error == ELOOP || error == ENOTDIR)
      return Refusal{EPERM, where + " is reached through a link (" + walked.path + ")"};
    return Refusal{error, where + ": " + std::strerror(error)};
  }
  if (::fstat(at.get(), &facts) != 0)
    return Refusal{errno, where + ": " + std::strerror(errno)};
  // Root's ownership is enough for the folders above but not here: the records' folder must be
  // this user's own.
  if (facts.st_uid != ::geteuid())
    return Refusal{EPERM, where + " belongs to another user"};
  // No permission at all may be left for group or others: 0700 passes, while 0750 leaves 050 and
  // is refused.
  if (facts.st_mode & 077)
    return Refusal{EPERM, where + " is open to other users"};
  return at;
}

// The two birth fields are written together or not at all; identityFromJson relies on that and
// requires bornIsChange once it finds born.
nlohmann::json identityJson(const FileIdentity &identity) {
  nlohmann::json json{{"device", identity.device}, {"inode", identity.inode}};
  if (identity.born) {
    json["born"] = *identity.born;
    json["bornIsChange"] = identity.bornIsChange;
  }
  return json;
}

// A missing or mistyped field throws, and entryFrom catches it.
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
  // An identity read from this form has no birth, so only device and inode can be compared.
  if (found == json.end())
    return {json.at(device).get<uint64_t>(), json.at(inode).get<uint64_t>()};
  return identityFromJson(*found);
}

} // namespace

// With `make` false a missing folder is left missing and comes back as ENOENT. With `make` true
// the walk still follows, so a folder just created is judged like one found there.
Expected<UniqueFd, Refusal> holdRecords(bool make, const AccountBook &accounts) {
  const std::string path = folder();
  if (make && !paths::makeFolders(path))
    return Refusal{errno, "the swap records' folder " + path + ": " + std::strerror(errno)};
  return walkToRecords(path, accounts);
}

// The plain device and inode fields stay beside the nested identities: entryFrom always reads the
// original's pair into swap.original, and falls back on the folder's pair when the nested form is
// absent.
std::optional<std::string> recordText(const Entry &entry) {
  const Swap &swap = entry.swap;
  nlohmann::json json{{"pid", entry.pid},
                      {"started", entry.started},
                      {"boot", entry.boot},
                      {"recordedAt", entry.recordedAt},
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
  // This and the parts below are left out when unknown, and entryFrom takes a missing key to mean
  // just that.
  if (swap.temporary)
    json["temporaryIdentity"] = identityJson(*swap.temporary);
  if (entry.volume)
    json["volume"] = {{"mountPoint", entry.volume->mountPoint},
                      {"root", identityJson(entry.volume->root)},
                      {"type", entry.volume->type},
                      {"fileSystemId", entry.volume->fileSystemId}};
  if (entry.reported) {
    json["reported"] = {{"at", entry.reported->at}, {"as", entry.reported->as}};
    if (!entry.reported->beside.empty())
      json["reported"]["beside"] = entry.reported->beside;
  }
  return storedJsonText(json);
}

// A text gives a whole entry or nothing: any required field that is missing or of the wrong type
// ends in the catch. Only recordedAt, kept and the optional parts may be absent.
std::optional<Entry> entryFrom(const std::string &text) {
  try {
    const auto json = nlohmann::json::parse(text);
    Entry entry;
    entry.pid = json.at("pid").get<int32_t>();
    entry.started = json.at("started").get<uint64_t>();
    entry.boot = json.at("boot").get<std::string>();
    entry.recordedAt = json.value("recordedAt", int64_t(0));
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
    if (const auto volume = json.find("volume"); volume != json.end())
      entry.volume = VolumeMark{
          volume->at("mountPoint").get<std::string>(), identityFromJson(volume->at("root")),
          volume->at("type").get<std::string>(), volume->at("fileSystemId").get<uint64_t>()};
    if (const auto told = json.find("reported"); told != json.end())
      entry.reported = Reported{told->at("at").get<int64_t>(), told->at("as").get<std::string>(),
                                told->value("beside", std::string())};
    return entry;
  } catch (const nlohmann::json::exception &) {
    return std::nullopt;
  }
}

// The suffix alone is five characters, so "a.json" is a record and ".json" is not. The leading dot
// is excluded because the temporary files of a record being written may begin with one.
bool isRecordName(const std::string &name) {
  return name.size() > 5 && name.ends_with(".json") && name.front() != '.';
}

// Tells the leftover of an interrupted record write by its name: ".ab.json.4321.7.tmp" gives 4321,
// "ab.json.tmp-x" gives 0 as that form carries no such number, and other names give nothing. Nine
// digits at most keep std::stoi within int32_t.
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

std::optional<std::string> notOwnRecord(const Seen &seen) {
  if (!seen.isRegular())
    return "not a file";
  if (seen.owner != ::geteuid())
    return "written by another user";
  // Only writing by others disqualifies a record: 0644 passes, 0664 does not.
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
    // Tested after each block, so at most one buffer more than the limit is ever held.
    if (content.size() > recordLimit)
      return std::nullopt;
  }
}

// Three outcomes: nothing with `refused` set for a record that is not this user's own; nothing
// with `refused` untouched when it cannot be opened or looked at, or is locked; and an OpenRecord
// whose entry is empty when the text cannot be read or parsed. The lock lasts as long as the
// descriptor in the result.
std::optional<OpenRecord> openRecord(int records, const std::string &name, std::string *refused) {
  OpenRecord open;
  // O_NONBLOCK keeps the open from waiting for a writer should a FIFO stand at the name;
  // notOwnRecord then turns it away.
  if (auto opened = held::openEntry(records, name, O_RDONLY | O_NONBLOCK))
    open.fd = std::move(opened).value();
  // Looks at the open descriptor, not the name, so the file judged is the file read.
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

std::string folder() { return paths::appSupportFolder() + "/swaps"; }

// The mount point is not compared, so a volume mounted elsewhere can still match.
bool VolumeMark::isSameVolume(const VolumeMark &now) const {
  if (root.device != now.root.device || root.inode != now.root.inode ||
      fileSystemId != now.fileSystemId || type != now.type)
    return false;
  const auto birth = [](const FileIdentity &identity) {
    return identity.bornIsChange ? std::nullopt : identity.born;
  };
  // Two births that count settle the matter alone. Where either is missing or marked bornIsChange,
  // an equal, non-zero file system id decides, and only for the types listed: ext4 on both sides
  // matches, tmpfs does not.
  if (birth(root) && birth(now.root))
    return *birth(root) == *birth(now.root);
  static const std::set<std::string> idFromUuid{"ext2", "ext3", "ext4", "btrfs"};
  return fileSystemId != 0 && idFromUuid.count(type) > 0;
}

std::optional<VolumeMark> volumeAt(const std::string &mountPoint, MountEntry *mount) {
  auto shown = mountShowing(AT_FDCWD, mountPoint);
  const auto root = identityAt(AT_FDCWD, mountPoint);
  struct statfs facts {};
  // A path that merely lies inside a mount is turned down: the mount showing it must be mounted at
  // exactly that path.
  if (!shown || shown->mountPoint != mountPoint || !root ||
      ::statfs(mountPoint.c_str(), &facts) != 0)
    return std::nullopt;
  uint64_t id = 0;
  // The id is copied as raw bytes and is good only for comparing with another made the same way.
  std::memcpy(&id, &facts.f_fsid, std::min(sizeof id, sizeof facts.f_fsid));
  if (mount)
    *mount = *shown;
  return VolumeMark{mountPoint, *root, shown->fileSystem, id};
}

std::optional<VolumeMark> volumeOf(int folder) {
  const auto mount = mountShowing(folder);
  if (!mount)
    return std::nullopt;
  // The mount point shows that mount's root, unless another is mounted over it.
  MountEntry shown;
  auto volume = volumeAt(mount->mountPoint, &shown);
  if (!volume || shown.id != mount->id)
    return std::nullopt;
  return volume;
}

int Record::write() {
  Entry entry;
  // A process id is given out again after its process ends; the start time and the boot id beside
  // it tell the writer from a later process with the same number.
  entry.pid = static_cast<int32_t>(::getpid());
  entry.started = startTicks(entry.pid).value_or(0);
  entry.boot = bootId();
  entry.recordedAt = recordedAt_;
  entry.kept = kept_;
  entry.folderIdentity = folderIdentity_;
  entry.volume = volume_;
  entry.originalIdentity = originalIdentity_;
  entry.swap = swap_;
  const auto text = recordText(entry);
  if (!text)
    return EILSEQ;
  if (const int error = errnoOf(held::replaceFile(records_.get(), name_, *text, 0600)))
    return error;
  // Looked up after every write, since replacing may leave another inode at the name and the
  // destructor removes only the file noted here.
  written_ = identityAt(records_.get(), name_);
  return 0;
}

// Before the exchange the copy is at the temporary name, after it the original; either one counts.
// Somebody else's file at that name does not keep the record.
bool Record::leftoverStands() const {
  const auto seen = look(folder_.get(), swap_.temporaryName);
  return seen &&
         (isFile(originalIdentity_, *seen) || (swap_.temporary && isFile(*swap_.temporary, *seen)));
}

// Relies on the temporary file being dealt with first. In swapRecipe::Swap the record is declared
// before the temporary, so it is destroyed after it: an abandoned copy is already gone when
// leftoverStands looks, and the record goes too.
Record::~Record() {
  if (name_.empty())
    return;
  if (leftoverStands()) {
    kept_ = true;
    write();
    return;
  }
  if (written_)
    held::removeFile(records_.get(), name_, *written_);
}

int Record::retarget(const std::string &temporaryName) {
  if (!isTemporaryNameFor(temporaryName, swap_.originalName))
    return EINVAL;
  swap_.temporaryName = temporaryName;
  // The identity belonged to a file at the old name; nothing has been made at the new one until
  // noteTemporary says so.
  swap_.temporary.reset();
  return write();
}

// From here on leftoverStands can recognise the copy; until then it knows only the original.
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
  // The record keeps its own duplicate, so it can still look into the folder after the caller's
  // descriptor is closed.
  made->folder_ = UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  const auto folderIdentity = identityAt(folder, "");
  if (made->folder_.get() < 0 || !folderIdentity)
    return failed(errno, swap.folder);
  made->folderIdentity_ = *folderIdentity;
  // May stay empty; the record is then written without a volume.
  made->volume_ = volumeOf(folder);
  made->swap_ = swap;
  made->recordedAt_ = static_cast<int64_t>(::time(nullptr));
  // The original's birth too, where it is still at its name as the swap saw it.
  made->originalIdentity_ = {static_cast<uint64_t>(swap.original.device), swap.original.inode};
  // Another file may stand at the name by now. Its birth must not be taken for the original's, so
  // then only the device and inode from the swap are recorded.
  if (const auto there = identityAt(folder, swap.originalName);
      there && there->device == made->originalIdentity_.device &&
      there->inode == made->originalIdentity_.inode)
    made->originalIdentity_ = *there;
  const std::string name = uuid::make() + ".json";
  made->name_ = name;
  if (const int error = made->write()) {
    // An empty name tells the destructor that there is no record to rewrite or remove.
    made->name_.clear();
    return failed(error, "the swap record in " + swapLedger::folder());
  }
  return made;
}

// The folder opened here is closed on return, which the record outlives through its duplicate.
std::shared_ptr<Record> record(const Swap &swap, Refusal *refused) {
  const auto folderFd = held::holdFolder(swap.folder, false);
  if (!folderFd) {
    if (refused)
      *refused = {folderFd.error().error, swap.folder + ": " + folderFd.error().reason()};
    return nullptr;
  }
  return record(folderFd->get(), swap, refused);
}

} // namespace baylark::swapLedger
