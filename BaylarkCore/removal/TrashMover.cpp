#include "TrashMover.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include "HeldActs.h"
#include "Utf8.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

namespace {

TrashResult failure(const std::string &path, int error, const std::string &reason = {}) {
  std::string why = reason.empty() ? std::strerror(error) : reason;
  return {path, error, path + ": " + why, std::move(why), {}, 0};
}

TrashResult success(const std::string &path) { return {path, 0, {}, {}, {}, 0}; }

std::string join(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The device of the path, or of its nearest existing ancestor.
dev_t deviceOf(std::string path) {
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    if (path == "/" || path.empty())
      return 0;
    path = parentFolder(path);
  }
  return st.st_dev;
}

// A trash folder we may use: a real folder (never a link) owned by us, created when missing.
int ensureTrashLayout(const std::string &trash, uid_t uid) {
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"}) {
    if (const auto made = held::holdFolder(folder, true, uid); !made)
      return made.error().error;
  }
  return 0;
}

std::string localDeletionDate() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

int writeAllAndSync(int fd, const std::string &text) {
  if (const int error = writeAll(fd, text))
    return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

constexpr size_t nameMax = 255;
constexpr std::string_view infoSuffix = ".trashinfo";
// An extension longer than this is cut with the rest of a long name.
constexpr size_t keptExtension = 16;

// The text of a Trash record, or nothing when the entry is not one (a link, a FIFO, a folder,
// a huge file or no "[Trash Info]" header).
std::optional<std::string> readTrashRecord(int infoFolder, const std::string &name) {
  UniqueFd file(::openat(infoFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536)
    return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t n = ::read(file.fd, text.data(), text.size());
  if (n < 0)
    return std::nullopt;
  text.resize(static_cast<size_t>(n));
  if (text.rfind("[Trash Info]", 0) != 0)
    return std::nullopt;
  return text;
}

// The "Path=" value of the record's own group, as written.
std::optional<std::string> recordedPath(const std::string &record) {
  size_t at = 0;
  bool inGroup = false;
  while (at < record.size()) {
    size_t end = record.find('\n', at);
    if (end == std::string::npos)
      end = record.size();
    const std::string_view line(record.data() + at, end - at);
    at = end + 1;
    if (line.starts_with("["))
      inGroup = line == "[Trash Info]";
    else if (inGroup && line.starts_with("Path="))
      return std::string(line.substr(5));
  }
  return std::nullopt;
}

// Two spellings of one original: the same, or the same once the folders holding them resolve.
bool sameOriginal(const std::string &recorded, const std::string &original) {
  if (paths::withoutTrailingSlashes(recorded) == paths::withoutTrailingSlashes(original))
    return true;
  const auto resolved = [](const std::string &path) -> std::optional<std::string> {
    const auto folder = realPath(parentFolder(std::string(paths::withoutTrailingSlashes(path))));
    if (!folder)
      return std::nullopt;
    return join(*folder, lastPathComponent(std::string(paths::withoutTrailingSlashes(path))));
  };
  const auto a = resolved(recorded), b = resolved(original);
  return a && b && *a == *b;
}

} // namespace

std::optional<TrashResult> TrashMover::refusalOf(const ReopenedItem &item, const std::string &path,
                                                 const RemovalGuard &guard) {
  const auto realFolder = pathOfDescriptor(item.folder.fd);
  if (!realFolder)
    return failure(path, ENOENT);
  const RemovalGuard::Place place =
      RemovalGuard::placeOf(std::string(paths::withoutTrailingSlashes(path)), *realFolder,
                            item.name, item.identity, isMountPointAt(item.folder.fd, item.name));
  const auto refusal = guard.check(place);
  if (!refusal)
    return std::nullopt;
  TrashResult refused =
      failure(path, RemovalGuard::errorCode(*refusal), RemovalGuard::reason(*refusal));
  refused.refusal = refusal;
  return refused;
}

TrashResult TrashMover::moveReopenedToTrash(const ReopenedItem &item, const std::string &path,
                                            const RemovalGuard &guard) {
  if (auto refused = refusalOf(item, path, guard))
    return *refused;
  // A mover that moves only by path gets the path, once more checked to lead to the held item.
  const auto now = identityAt(AT_FDCWD, path);
  if (!now || !item.identity.matches(*now, S_ISDIR(item.mode)))
    return failure(path, ESTALE, ScanDrift{ScanDrift::Kind::replaced, 0, path}.reason());
  return moveToTrash(path, guard);
}

TrashResult TrashMover::restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                          const std::string &name) {
  return restoreRecord(item, join(folder.path, name));
}

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, uid_t uid)
    : homeTrash_(std::move(homeTrash)), uid_(uid) {}

std::string FreedesktopTrash::encodeInfoPath(const std::string &path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> FreedesktopTrash::decodeInfoPath(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return std::nullopt;
    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

std::string FreedesktopTrash::recordPathOf(const std::string &trashedPath) {
  return parentFolder(parentFolder(trashedPath)) + "/info/" + lastPathComponent(trashedPath) +
         std::string(infoSuffix);
}

std::string FreedesktopTrash::nameInTrash(const std::string &name, int attempt) {
  const std::string number = attempt <= 1 ? "" : "." + std::to_string(attempt);
  if (name.size() + number.size() + infoSuffix.size() <= nameMax)
    return name + number;
  std::string extension = "." + pathExtension(name);
  if (extension.size() == 1 || extension.size() > keptExtension)
    extension.clear();
  const std::string_view stem(name.data(), name.size() - extension.size());
  const size_t room = nameMax - infoSuffix.size() - number.size() - extension.size();
  // Never cut inside a character, nor to an empty stem: stray bytes are cut as bytes.
  return std::string(utf8Prefix(stem, room)) + extension + number;
}

const FreedesktopTrash::HomeTrash &FreedesktopTrash::homeTrash() const {
  std::call_once(homeTrashDecided_, [this] { decidedHomeTrash_ = decideHomeTrash(); });
  return decidedHomeTrash_;
}

FreedesktopTrash::HomeTrash FreedesktopTrash::decideHomeTrash() const {
  HomeTrash decided;
  struct stat link {};
  if (::lstat(homeTrash_.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
    decided.path = homeTrash_;
  } else {
    // A link of the user's own to a folder on the volume of the folder holding it is the user's
    // choice of place; any other would send every item somewhere nobody chose.
    const auto target = realPath(homeTrash_);
    struct stat folder {
    }, holder{};
    if (link.st_uid == uid_ && target && ::stat(target->c_str(), &folder) == 0 &&
        S_ISDIR(folder.st_mode) && ::stat(parentFolder(homeTrash_).c_str(), &holder) == 0 &&
        holder.st_dev == folder.st_dev) {
      decided.path = *target;
    } else {
      char text[PATH_MAX];
      const ssize_t n = ::readlink(homeTrash_.c_str(), text, sizeof text);
      decided.refusal =
          "the home Trash is a link to " + (n > 0 ? std::string(text, size_t(n)) : "elsewhere");
      return decided;
    }
  }
  return decided;
}

TrashResult FreedesktopTrash::trashFolderFor(const std::string &realPath, dev_t device,
                                             bool volumeOnly, std::string *topdir) {
  topdir->clear();
  const std::string &home = homeTrash().path;
  if (!volumeOnly && deviceOf(home) == device) {
    if (int error = ensureTrashLayout(home, uid_))
      return failure(home, error);
    return success(home);
  }
  *topdir = mountRootOf(parentFolder(realPath));
  const std::string shared = join(*topdir, ".Trash");
  struct stat st {};
  // A shared .Trash is trusted only as a real sticky folder; a link could send items anywhere.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + std::to_string(uid_);
    if (ensureTrashLayout(mine, uid_) == 0)
      return success(mine);
  }
  const std::string own = join(*topdir, ".Trash-" + std::to_string(uid_));
  if (int error = ensureTrashLayout(own, uid_))
    return failure(realPath, error,
                   std::string("no usable Trash on its volume (") + std::strerror(error) + ")");
  return success(own);
}

TrashResult FreedesktopTrash::moveToTrash(const std::string &givenPath, const RemovalGuard &guard) {
  if (givenPath.empty() || givenPath[0] != '/')
    return failure(givenPath, EINVAL, "not an absolute path");
  std::string path = givenPath;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..")
    return failure(givenPath, EINVAL, "cannot move this folder to the Trash");
  // The folder holding it is taken as written; the item itself is never followed.
  ReopenedItem item;
  item.folder = UniqueFd(::open(parentFolder(path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (item.folder.fd < 0 || ::fstatat(item.folder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return failure(givenPath, errno);
  const auto identity = identityAt(item.folder.fd, name);
  if (!identity)
    return failure(givenPath, errno);
  item.name = name;
  item.identity = *identity;
  item.mode = st.st_mode;
  item.folderPath = parentFolder(path);
  return moveReopenedToTrash(item, givenPath, guard);
}

TrashResult FreedesktopTrash::moveReopenedToTrash(const ReopenedItem &item,
                                                  const std::string &givenPath,
                                                  const RemovalGuard &guard) {
  const HomeTrash &home = homeTrash();
  if (!home.refusal.empty())
    return failure(givenPath, ELOOP, home.refusal);
  // The guard knows this Trash: what is in it, or holds it, is refused there too.
  if (auto refused = refusalOf(item, givenPath, guard))
    return *refused;
  const auto realParent = pathOfDescriptor(item.folder.fd);
  if (!realParent)
    return failure(givenPath, ENOENT);
  const std::string realItem = join(*realParent, item.name);

  Attempt moved = moveInto(item, givenPath, realItem, false);
  // On the home trash's device but another mount (a bind mount, say): the volume's own trash
  // takes the item without a copy.
  if (moved.crossedMount)
    moved = moveInto(item, givenPath, realItem, true);
  if (moved.result.error == EXDEV)
    return failure(givenPath, EXDEV, "cannot be moved to the Trash without copying it");
  // The record names the folder where the kernel holds it: renamed meanwhile, the caller learns
  // the place the record names, so both keep one.
  if (moved.result.ok() && !sameOriginal(realItem, givenPath))
    moved.result.movedFrom = realItem;
  return moved.result;
}

FreedesktopTrash::Attempt FreedesktopTrash::moveInto(const ReopenedItem &item,
                                                     const std::string &givenPath,
                                                     const std::string &realItem, bool volumeOnly) {
  std::string topdir;
  const TrashResult folder =
      trashFolderFor(realItem, static_cast<dev_t>(item.identity.device), volumeOnly, &topdir);
  if (!folder.ok())
    return {failure(givenPath, folder.error, folder.reason)};
  const std::string &trash = folder.path;

  // Volume trashes store the path relative to their top folder, so the volume can move.
  std::string recorded = realItem;
  if (!topdir.empty())
    recorded = topdir == "/" ? realItem.substr(1) : realItem.substr(topdir.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + encodeInfoPath(recorded) +
                           "\nDeletionDate=" + localDeletionDate() + "\n";
  auto heldFiles = held::holdFolder(trash + "/files", false);
  if (!heldFiles)
    return {failure(givenPath, heldFiles.error().error)};
  auto heldInfos = held::holdFolder(trash + "/info", false);
  if (!heldInfos)
    return {failure(givenPath, heldInfos.error().error)};
  const UniqueFd files = std::move(heldFiles).value(), infos = std::move(heldInfos).value();

  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = nameInTrash(item.name, n);
    const std::string infoName = candidate + std::string(infoSuffix);
    // The info file is reserved first, so two movers never pick the same name.
    auto made = held::createFile(infos.fd, infoName, 0600);
    if (!made) {
      if (made.error().error == EEXIST)
        continue;
      return {failure(givenPath, made.error().error)};
    }
    const UniqueFd reserved = std::move(made).value();
    if (identityAt(files.fd, candidate)) {
      held::removeFile(infos.fd, infoName);
      continue;
    }
    if (int error = writeAllAndSync(reserved.fd, info)) {
      held::removeFile(infos.fd, infoName);
      return {failure(givenPath, error)};
    }
    reached(MoveStep::reserved);
    const int error = errnoOf(held::moveNoReplace(item.folder.fd, item.name, files.fd, candidate));
    if (error == 0) {
      // Between the check and the rename another item may have taken the name: it goes back.
      // The move itself may change a status-change stamp, never a birth.
      const auto moved = identityAt(files.fd, candidate);
      if (!moved || !item.identity.matches(*moved, true)) {
        const bool back =
            held::moveNoReplace(files.fd, candidate, item.folder.fd, item.name).hasValue();
        if (back)
          held::removeFile(infos.fd, infoName);
        const std::string why = ScanDrift{ScanDrift::Kind::replaced}.reason();
        return {failure(givenPath, ESTALE, back ? why : why + " (that item is in the Trash)")};
      }
      reached(MoveStep::renamed);
      TrashResult done = success(trash + "/files/" + candidate);
      done.identity = moved;
      return {done};
    }
    held::removeFile(infos.fd, infoName);
    if (error == EEXIST)
      continue;
    return {failure(givenPath, error), error == EXDEV && !volumeOnly};
  }
  return {failure(givenPath, EEXIST, "no free name in the Trash")};
}

TrashResult FreedesktopTrash::restore(const std::string &trashedPath,
                                      const std::string &destination) {
  // By path, as asked: the folders holding both are taken as written.
  const UniqueFd from(::open(parentFolder(trashedPath).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (from.fd < 0)
    return failure(trashedPath, errno);
  const UniqueFd to(::open(parentFolder(destination).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (to.fd < 0)
    return failure(destination, errno);
  if (const int error = errnoOf(held::moveNoReplace(from.fd, lastPathComponent(trashedPath), to.fd,
                                                    lastPathComponent(destination))))
    return failure(error == EEXIST ? destination : trashedPath, error);
  // The info file goes only once the item is back; a failed restore keeps the record.
  const std::string files = parentFolder(trashedPath);
  if (lastPathComponent(files) == "files") {
    const std::string name = lastPathComponent(trashedPath);
    const std::string infoName = name + std::string(infoSuffix);
    const UniqueFd infos(
        ::open((parentFolder(files) + "/info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Only a real Trash record goes; a look-alike folder of the user's keeps its files.
    if (infos.fd >= 0 && readTrashRecord(infos.fd, infoName)) {
      if (const int error = errnoOf(held::removeFile(infos.fd, infoName))) {
        TrashResult restored = success(destination);
        restored.leftoverInfoFile = parentFolder(files) + "/info/" + infoName;
        restored.leftoverError = error;
        return restored;
      }
    }
  }
  return success(destination);
}

std::optional<std::string> FreedesktopTrash::trashOfFilesFolder(const std::string &files) const {
  if (lastPathComponent(files) != "files")
    return std::nullopt;
  const std::string trash = parentFolder(files);
  if (const auto home = realPath(homeTrash_); home && *home == trash)
    return trash;
  const std::string topdir = mountRootOf(trash);
  const std::string uid = std::to_string(uid_);
  if (trash == join(topdir, ".Trash-" + uid) || trash == join(join(topdir, ".Trash"), uid))
    return trash;
  return std::nullopt;
}

Expected<FreedesktopTrash::OpenRecord, TrashResult>
FreedesktopTrash::openRecord(const TrashedItem &item) const {
  const std::string name = lastPathComponent(item.trashed);
  const auto files = realPath(parentFolder(item.trashed));
  const auto trash = files ? trashOfFilesFolder(*files) : std::nullopt;
  if (name.empty() || name == "." || name == ".." || !trash) {
    if (!files && errno == ENOENT)
      return failure(item.trashed, ENOENT, "it is no longer in the Trash");
    return failure(item.trashed, EPERM, "it is not in a Trash");
  }
  OpenRecord record;
  record.files = UniqueFd(::open(files->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  record.infos =
      UniqueFd(::open((*trash + "/info").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (record.files.fd < 0 || record.infos.fd < 0)
    return failure(item.trashed, errno);
  const auto now = identityAt(record.files.fd, name);
  if (!now)
    return failure(item.trashed, errno);
  // After the Trash was emptied another item may have taken the name, even the inode number of
  // the one deleted: its birth time tells them apart where the file system keeps one.
  const auto born = birthTimeAt(record.files.fd, name);
  // Its status-change stamp was read in the Trash after the move: where it is all the volume
  // keeps, a change since then cannot be told from another item under the same number.
  if ((item.identity && !item.identity->matches(*now, false)) ||
      (item.birthTime && born && *born != *item.birthTime)) {
    TrashResult replaced =
        failure(item.trashed, ENOENT, "the item moved is no longer in the Trash");
    replaced.changed = true;
    return replaced;
  }
  const auto text = readTrashRecord(record.infos.fd, name + std::string(infoSuffix));
  const auto written = text ? recordedPath(*text) : std::nullopt;
  const auto decoded = written ? decodeInfoPath(*written) : std::nullopt;
  if (!decoded || decoded->empty())
    return failure(item.trashed, EPERM, "it has no Trash record");
  // Volume trashes record paths from their top folder.
  const std::string recorded =
      decoded->front() == '/' ? *decoded : join(mountRootOf(*trash), *decoded);
  if (!sameOriginal(recorded, item.original))
    return failure(item.trashed, EPERM, "its Trash record names another place");
  record.name = name;
  return record;
}

TrashResult FreedesktopTrash::checkRecord(const TrashedItem &item) {
  const auto record = openRecord(item);
  return record ? success(item.trashed) : record.error();
}

TrashResult FreedesktopTrash::restoreRecord(const TrashedItem &item,
                                            const std::string &destination) {
  const UniqueFd to(::open(parentFolder(destination).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (to.fd < 0)
    return failure(destination, errno);
  return restoreOpened(item, to.fd, lastPathComponent(destination), destination);
}

TrashResult FreedesktopTrash::restoreRecordInto(const TrashedItem &item, const HeldFolder &folder,
                                                const std::string &name) {
  return restoreOpened(item, folder.fd.fd, name, join(folder.path, name));
}

TrashResult FreedesktopTrash::restoreOpened(const TrashedItem &item, int folder,
                                            const std::string &name,
                                            const std::string &destination) {
  auto record = openRecord(item);
  if (!record)
    return record.error();
  const OpenRecord &open = *record;
  if (const int error = errnoOf(held::moveNoReplace(open.files.fd, open.name, folder, name)))
    return failure(error == EEXIST ? destination : item.trashed, error);
  // The record goes only once the item is back; a failed restore keeps it.
  const std::string infoName = open.name + std::string(infoSuffix);
  TrashResult restored = success(destination);
  if (const int error = errnoOf(held::removeFile(open.infos.fd, infoName))) {
    restored.leftoverInfoFile = parentFolder(parentFolder(item.trashed)) + "/info/" + infoName;
    restored.leftoverError = error;
  }
  return restored;
}

namespace {

// The n a Trash name was made with (nameInTrash(name, n)): 1 without a number.
int attemptOf(const std::string &nameInTrash) {
  const auto dot = nameInTrash.find_last_of('.');
  if (dot == std::string::npos || dot + 1 == nameInTrash.size() || dot + 7 < nameInTrash.size())
    return 1;
  int n = 0;
  for (size_t i = dot + 1; i < nameInTrash.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(nameInTrash[i])))
      return 1;
    n = n * 10 + (nameInTrash[i] - '0');
  }
  return n >= 2 ? n : 1;
}

// The nearest folder above `path` that exists, resolved.
std::optional<std::string> nearestRealFolder(std::string path) {
  for (path = parentFolder(path); !path.empty(); path = parentFolder(path)) {
    if (auto real = realPath(path))
      return real;
    if (path == "/")
      break;
  }
  return std::nullopt;
}

} // namespace

std::vector<std::optional<TrashResult>>
FreedesktopTrash::settleAnnounced(const std::vector<AnnouncedMove> &moves, int64_t since) {
  std::vector<std::optional<TrashResult>> found(moves.size());
  // Where a move of each may have gone: the home Trash, or a Trash of the volume it lay on.
  std::vector<std::string> trashes;
  const auto add = [&](const std::string &trash) {
    if (std::find(trashes.begin(), trashes.end(), trash) == trashes.end())
      trashes.push_back(trash);
  };
  if (homeTrash().refusal.empty())
    add(homeTrash().path);
  const std::string uid = std::to_string(uid_);
  for (const AnnouncedMove &move : moves)
    if (const auto folder = nearestRealFolder(move.original)) {
      const std::string topdir = mountRootOf(*folder);
      add(join(join(topdir, ".Trash"), uid));
      add(join(topdir, ".Trash-" + uid));
    }
  for (const std::string &trash : trashes)
    settleIn(trash, moves, since, found);
  return found;
}

void FreedesktopTrash::settleIn(const std::string &trash, const std::vector<AnnouncedMove> &moves,
                                int64_t since, std::vector<std::optional<TrashResult>> &found) {
  auto heldFiles = held::holdFolder(trash + "/files", false, uid_);
  auto heldInfos = held::holdFolder(trash + "/info", false, uid_);
  if (!heldFiles || !heldInfos)
    return;
  const UniqueFd files = std::move(heldFiles).value(), infos = std::move(heldInfos).value();
  const std::string topdir = mountRootOf(trash);
  // What arrived: an entry that is the very item announced, with its record beside it.
  std::multimap<std::pair<uint64_t, uint64_t>, size_t> announced;
  for (size_t i = 0; i < moves.size(); ++i)
    if (!found[i])
      announced.emplace(std::make_pair(moves[i].identity.device, moves[i].identity.inode), i);
  for (const std::string &name : listFolder(files.fd).value_or(std::vector<std::string>{})) {
    const auto now = identityAt(files.fd, name);
    if (!now)
      continue;
    const auto [from, to] = announced.equal_range({now->device, now->inode});
    for (auto it = from; it != to; ++it)
      if (!found[it->second] && moves[it->second].identity.matches(*now, true) &&
          readTrashRecord(infos.fd, name + std::string(infoSuffix))) {
        TrashResult arrived = success(trash + "/files/" + name);
        arrived.identity = now;
        found[it->second] = arrived;
        break;
      }
  }
  // What was reserved for an item that never arrived: a record of one of their places (or, cut
  // short before its text was written, empty under one of their names) made since the
  // announcement, with no item beside it.
  for (const std::string &infoName : listFolder(infos.fd).value_or(std::vector<std::string>{})) {
    if (!infoName.ends_with(infoSuffix))
      continue;
    const std::string name = infoName.substr(0, infoName.size() - infoSuffix.size());
    struct stat record {};
    if (identityAt(files.fd, name) || errno != ENOENT ||
        ::fstatat(infos.fd, infoName.c_str(), &record, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(record.st_mode) || record.st_mtim.tv_sec < since)
      continue;
    const auto text = readTrashRecord(infos.fd, infoName);
    const auto written = text ? recordedPath(*text) : std::nullopt;
    const auto decoded = written ? decodeInfoPath(*written) : std::nullopt;
    const auto reservedFor = [&](const AnnouncedMove &move) {
      if (decoded && !decoded->empty())
        return sameOriginal(decoded->front() == '/' ? *decoded : join(topdir, *decoded),
                            move.original);
      const std::string own =
          lastPathComponent(std::string(paths::withoutTrailingSlashes(move.original)));
      return record.st_size == 0 &&
             (nameInTrash(own, 1) == name || nameInTrash(own, attemptOf(name)) == name);
    };
    if ((text || record.st_size == 0) && std::any_of(moves.begin(), moves.end(), reservedFor))
      held::removeFile(infos.fd, infoName, FileIdentity{record.st_dev, record.st_ino});
  }
}

} // namespace baylark
