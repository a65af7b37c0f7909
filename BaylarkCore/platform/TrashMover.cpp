/*
 * Moves files and folders into freedesktop-style trash folders and back by renaming them, so
 * nothing is copied. A path given to moveToTrash is turned into an open parent folder, a name and
 * an identity; moveReopenedToTrash checks that item against the removal guard and the home trash,
 * and moveInto picks a trash, writes the info record and renames the item. The order matters in
 * both directions: the record exists before the item arrives and is deleted only after the item
 * has left. restore works from plain paths, while checkRecord and restoreRecord first go through
 * openRecord, which compares the item and its record with what the caller remembers. Helpers
 * report errors as errno values, which TrashResult carries to the caller.
 */
#include "platform/TrashMover.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

namespace {

using paths::isSameOrInside;

// An empty reason means the text comes from strerror. The braces evaluate their elements from left
// to right, so the full message is built from `why` before `why` is moved into the next field.
TrashResult failure(const std::string &path, int error, const std::string &reason = {}) {
  std::string why = reason.empty() ? std::strerror(error) : reason;
  return {path, error, path + ": " + why, std::move(why), {}, 0};
}

TrashResult success(const std::string &path) { return {path, 0, {}, {}, {}, 0}; }

// The root folder is handled apart so that "/" and "a" give "/a" and not "//a"; the results are
// compared as text elsewhere, where a doubled slash would count as a difference.
std::string join(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// The device of the path, or of its nearest existing ancestor.
dev_t deviceOf(std::string path) {
  struct stat st {};
  // Climbing makes the answer usable for a trash folder that has not been created yet: its nearest
  // existing ancestor decides the device. The climb ends at "/" or an empty path, and 0 then
  // stands for no device found.
  while (::stat(path.c_str(), &st) != 0) {
    if (path == "/" || path.empty())
      return 0;
    path = parentFolder(path);
  }
  return st.st_dev;
}

// The mount point holding a real folder path.
std::string mountRootOf(std::string folder) {
  // Each step drops one component of the text, which is why the folder must already be resolved:
  // with a link in the path, the textual parent could lie on another mount.
  while (folder != "/") {
    if (isMountPointAt(AT_FDCWD, folder))
      return folder;
    folder = parentFolder(folder);
  }
  return "/";
}

// A trash folder we may use: a real folder (never a link) owned by us, created when missing.
int ensurePrivateFolder(const std::string &path, uid_t uid) {
  // An existing entry is not an error yet, since EEXIST says nothing about its kind or owner. The
  // lstat below decides that, for new and old folders alike, and reports a link as a link, so it
  // fails the folder test.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
    return EPERM;
  return 0;
}

// The trash itself comes first because mkdir creates a single level. Returns 0 or the errno of the
// first folder that cannot be used; folders made before that stay.
int ensureTrashLayout(const std::string &trash, uid_t uid) {
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"})
    if (int error = ensurePrivateFolder(folder, uid))
      return error;
  return 0;
}

// Local time without a zone, for example "2024-03-09T14:05:00". That is 19 characters and the
// terminator, well within the buffer.
std::string localDeletionDate() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

// Returns 0 only once the text has been written and fsync has succeeded, so an error that shows up
// at flush time is reported before the item is moved.
int writeAllAndSync(int fd, const std::string &text) {
  if (const int error = writeAll(fd, text))
    return error;
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Moves without ever replacing the destination; file systems without RENAME_NOREPLACE get a
// check just before a plain rename.
int renameNoReplace(int fromFolder, const std::string &from, int toFolder, const std::string &to) {
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // Only these two codes lead to the fallback. Others are final and go back unchanged, because
  // callers act on them: EEXIST makes moveInto try another name, and EXDEV makes it report a
  // crossed mount.
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  struct stat st {};
  // The destination is looked at without following links, so a dangling link also counts as a
  // taken name.
  if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return EEXIST;
  return ::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0 ? 0 : errno;
}

// Limit in bytes for one file name. The info file has the longer name of the pair, so nameInTrash
// leaves room for its suffix: 255 - 10 gives at most 245 bytes for the item's name in the Trash.
constexpr size_t nameMax = 255;
constexpr std::string_view infoSuffix = ".trashinfo";
// An extension longer than this is cut with the rest of a long name.
constexpr size_t keptExtension = 16;

// The text of a Trash record, or nothing when the entry is not one (a link, a FIFO, a folder,
// a huge file or no "[Trash Info]" header).
std::optional<std::string> readTrashRecord(int infoFolder, const std::string &name) {
  // O_NONBLOCK keeps the open from waiting for a writer when the entry is a FIFO, and O_NOFOLLOW
  // makes a link fail. The type and size are then taken from the open descriptor, so they describe
  // the very file that is read.
  UniqueFd file(::openat(infoFolder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536)
    return std::nullopt;
  std::string text(static_cast<size_t>(st.st_size), '\0');
  const ssize_t n = ::read(file.fd, text.data(), text.size());
  if (n < 0)
    return std::nullopt;
  // A read may return fewer bytes than fstat announced, for example when the file shrank in
  // between; the text is cut to what arrived.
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

// The default for a mover without support for already opened items: it refuses with ENOTSUP and
// does not fall back to moving by path, which would lose the caller's identity check.
TrashResult TrashMover::moveReopenedToTrash(const ReopenedItem &, const std::string &path) {
  return failure(path, ENOTSUP, "this Trash cannot move a checked item");
}

// The home trash need not exist yet; trashFolderFor creates it when an item first goes there.
// `uid` is the owner required of trash folders and also forms the names of volume trashes.
FreedesktopTrash::FreedesktopTrash(std::string homeTrash, uid_t uid, RemovalGuard guard)
    : homeTrash_(std::move(homeTrash)), uid_(uid), guard_(std::move(guard)) {}

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, uid_t uid)
    : FreedesktopTrash(std::move(homeTrash), uid, RemovalGuard::forCurrentUser()) {}

FreedesktopTrash::FreedesktopTrash()
    : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}

// Works on bytes, not characters: "a b" becomes "a%20b", and an "é" in UTF-8 becomes "%C3%A9".
// Slashes stay, so the result still reads as a path. A newline is escaped as well, which keeps the
// value on one line of the record.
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

// The reverse of encodeInfoPath. A "%" without two hex digits after it makes the whole text
// invalid, so openRecord refuses the record instead of working with a half-decoded path. Unescaped
// bytes pass through as they are.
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

// Attempt 1 keeps the name and attempt 2 appends ".2". A name too long for its info file is cut in
// the stem, so a short extension survives: 250 bytes ending in ".txt" leave 255 - 10 - 4 = 241
// bytes of stem on the first attempt, and 239 on the second, because ".2" needs room too.
std::string FreedesktopTrash::nameInTrash(const std::string &name, int attempt) {
  const std::string number = attempt <= 1 ? "" : "." + std::to_string(attempt);
  if (name.size() + number.size() + infoSuffix.size() <= nameMax)
    return name + number;
  std::string extension = "." + pathExtension(name);
  // Size 1 is the lone dot of a name without an extension. Clearing it lets the whole name count
  // as stem.
  if (extension.size() == 1 || extension.size() > keptExtension)
    extension.clear();
  const std::string_view stem(name.data(), name.size() - extension.size());
  size_t room = nameMax - infoSuffix.size() - number.size() - extension.size();
  // Never cut inside a character: a continuation byte goes with the one before it.
  while (room > 0 && room < stem.size() && (static_cast<unsigned char>(stem[room]) & 0xC0) == 0x80)
    --room;
  return std::string(stem.substr(0, room)) + extension + number;
}

// On success the result's path is the trash folder, not the item. `topdir` stays empty for the
// home trash and otherwise names the volume's top folder; moveInto relies on that to choose
// between absolute and relative records. `volumeOnly` skips the home trash even when the devices
// match.
TrashResult FreedesktopTrash::trashFolderFor(const std::string &realPath, dev_t device,
                                             bool volumeOnly, std::string *topdir) {
  topdir->clear();
  if (!volumeOnly && deviceOf(homeTrash_) == device) {
    if (int error = paths::makeFolders(parentFolder(homeTrash_)) ? 0 : errno)
      return failure(homeTrash_, error);
    if (int error = ensureTrashLayout(homeTrash_, uid_))
      return failure(homeTrash_, error);
    return success(homeTrash_);
  }
  *topdir = mountRootOf(parentFolder(realPath));
  const std::string shared = join(*topdir, ".Trash");
  struct stat st {};
  // A shared .Trash is trusted only as a real sticky folder; a link could send items anywhere.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    // For user 1000 on "/mnt/usb" this is "/mnt/usb/.Trash/1000". If it cannot be used, the error
    // is dropped and "/mnt/usb/.Trash-1000" is tried next; only a failure there is reported.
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

TrashResult FreedesktopTrash::moveToTrash(const std::string &givenPath) {
  if (givenPath.empty() || givenPath[0] != '/')
    return failure(givenPath, EINVAL, "not an absolute path");
  std::string path = givenPath;
  // A trailing slash would leave the name empty and would make system calls follow a link at the
  // end. "/" keeps its slash, so its name comes out empty and it is refused below.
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
  item.name = name;
  // Remembered so that moveInto can tell, after the rename, whether the entry it moved is the one
  // seen here.
  item.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
  item.mode = st.st_mode;
  return moveReopenedToTrash(item, givenPath);
}

TrashResult FreedesktopTrash::moveReopenedToTrash(const ReopenedItem &item,
                                                  const std::string &givenPath) {
  // The real path comes from the open folder and not from the given text, so it follows the folder
  // even if that was renamed since. The guard gets both spellings, as either one may name a
  // protected place.
  const auto realParent = pathOfDescriptor(item.folder.fd);
  if (!realParent)
    return failure(givenPath, ENOENT);
  const std::string realItem = join(*realParent, item.name);
  const RemovalGuard::Place place{std::string(paths::withoutTrailingSlashes(givenPath)), realItem,
                                  isMountPointAt(item.folder.fd, item.name)};
  if (const auto refusal = guard_.check(place))
    return failure(givenPath, EPERM, RemovalGuard::reason(*refusal));

  // Nothing when the home trash does not exist yet, in which case neither test applies. Both
  // directions matter: an item inside the Trash is there already, and a folder that contains the
  // Trash cannot be moved into itself.
  const auto realHomeTrash = realPath(homeTrash_);
  if (realHomeTrash && isSameOrInside(realItem, *realHomeTrash))
    return failure(givenPath, EINVAL, "already in the Trash");
  if (realHomeTrash && isSameOrInside(*realHomeTrash, realItem))
    return failure(givenPath, EINVAL, "holds the Trash itself");

  Attempt moved = moveInto(item, givenPath, realItem, false);
  // On the home trash's device but another mount (a bind mount, say): the volume's own trash
  // takes the item without a copy.
  if (moved.crossedMount)
    moved = moveInto(item, givenPath, realItem, true);
  // Reached when the volume's own trash could not take the item by rename either. The item has
  // stayed where it was, and the message explains the plain EXDEV.
  if (moved.result.error == EXDEV)
    return failure(givenPath, EXDEV, "cannot be moved to the Trash without copying it");
  return moved.result;
}

// One attempt with one trash folder. `crossedMount` in the result asks the caller to try again
// with `volumeOnly`; it is set only when that was not already the case, so there is at most one
// retry.
FreedesktopTrash::Attempt FreedesktopTrash::moveInto(const ReopenedItem &item,
                                                     const std::string &givenPath,
                                                     const std::string &realItem, bool volumeOnly) {
  std::string topdir;
  const TrashResult folder =
      trashFolderFor(realItem, static_cast<dev_t>(item.identity.device), volumeOnly, &topdir);
  if (!folder.ok())
    return {failure(givenPath, folder.error, folder.reason)};
  const std::string &trash = folder.path;
  // Needed for volume trashes, since the caller has tested the home trash only. All of ".Trash" is
  // covered, including other users' folders in it.
  if (!topdir.empty() &&
      (isSameOrInside(realItem, join(topdir, ".Trash")) || isSameOrInside(realItem, trash) ||
       isSameOrInside(realItem, join(topdir, ".Trash-" + std::to_string(uid_)))))
    return {failure(givenPath, EINVAL, "already in the Trash")};

  // Volume trashes store the path relative to their top folder, so the volume can move.
  std::string recorded = realItem;
  // With the top folder "/mnt/usb", "/mnt/usb/docs/a.txt" is recorded as "docs/a.txt". The root
  // needs its own case because its only character is already the slash to drop.
  if (!topdir.empty())
    recorded = topdir == "/" ? realItem.substr(1) : realItem.substr(topdir.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + encodeInfoPath(recorded) +
                           "\nDeletionDate=" + localDeletionDate() + "\n";
  // Everything below is done relative to these two descriptors, so the record and the item land in
  // the folders opened here even if the path to the Trash changes meanwhile.
  const UniqueFd files(
      ::open((trash + "/files").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const UniqueFd infos(
      ::open((trash + "/info").c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (files.fd < 0 || infos.fd < 0)
    return {failure(givenPath, errno)};

  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = nameInTrash(item.name, n);
    const std::string infoName = candidate + std::string(infoSuffix);
    // The info file is reserved first, so two movers never pick the same name.
    UniqueFd reserved(::openat(infos.fd, infoName.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // EEXIST means that another item's record has this name, so the next number is tried. Any
    // other error would recur with each name and ends the attempt.
    if (reserved.fd < 0) {
      if (errno == EEXIST)
        continue;
      return {failure(givenPath, errno)};
    }
    // An item can lie in "files" without a record. Its name is taken all the same, so the fresh
    // reservation is removed; otherwise the new record would describe that older item.
    if (identityAt(files.fd, candidate)) {
      ::unlinkat(infos.fd, infoName.c_str(), 0);
      continue;
    }
    // The record is complete before the item moves, so an item that arrives in the Trash already
    // has its original path on file. Each failure from here on must remove the record, or it would
    // describe an item that never came.
    if (int error = writeAllAndSync(reserved.fd, info)) {
      ::unlinkat(infos.fd, infoName.c_str(), 0);
      return {failure(givenPath, error)};
    }
    const int error = renameNoReplace(item.folder.fd, item.name, files.fd, candidate);
    if (error == 0) {
      // Between the check and the rename another item may have taken the name: it goes back.
      if (identityAt(files.fd, candidate) != item.identity) {
        // The way back must not replace anything either. If the old name has been taken meanwhile,
        // the item stays in the Trash and keeps its record, and the message says so.
        const bool back = renameNoReplace(files.fd, candidate, item.folder.fd, item.name) == 0;
        if (back)
          ::unlinkat(infos.fd, infoName.c_str(), 0);
        const std::string why = ScanDrift{ScanDrift::Kind::replaced}.reason();
        return {failure(givenPath, ESTALE, back ? why : why + " (that item is in the Trash)")};
      }
      return {success(trash + "/files/" + candidate)};
    }
    ::unlinkat(infos.fd, infoName.c_str(), 0);
    // The name was taken in "files" after the check above; its record is already removed, so the
    // loop can go on with the next number.
    if (error == EEXIST)
      continue;
    return {failure(givenPath, error), error == EXDEV && !volumeOnly};
  }
  return {failure(givenPath, EEXIST, "no free name in the Trash")};
}

// Works from the two paths alone and does not check which item lies there; restoreRecord does. An
// existing destination is never knowingly replaced: EEXIST is reported against the destination,
// other errors against the trashed path.
TrashResult FreedesktopTrash::restore(const std::string &trashedPath,
                                      const std::string &destination) {
  if (int error = renameNoReplace(AT_FDCWD, trashedPath, AT_FDCWD, destination))
    return failure(error == EEXIST ? destination : trashedPath, error);
  // The info file goes only once the item is back; a failed restore keeps the record.
  const std::string files = parentFolder(trashedPath);
  // Only a path of the form ".../files/name" has a record to look for, at
  // ".../info/name.trashinfo". An item from elsewhere is moved and nothing is deleted.
  if (files.size() > 6 && files.compare(files.size() - 6, 6, "/files") == 0) {
    const std::string name = trashedPath.substr(files.size() + 1);
    const std::string infoPath = parentFolder(files) + "/info/" + name + ".trashinfo";
    // Only a real Trash record goes; a look-alike folder of the user's keeps its files.
    struct stat st {};
    const auto record = ::lstat(infoPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? readWholeFile(infoPath)
                            : std::nullopt;
    if (record && record->rfind("[Trash Info]", 0) == 0 && ::unlink(infoPath.c_str()) != 0) {
      // The item is back, so this counts as success; the record that could not be deleted is
      // reported in the leftover fields.
      TrashResult restored = success(destination);
      restored.leftoverInfoFile = infoPath;
      restored.leftoverError = errno;
      return restored;
    }
  }
  return success(destination);
}

// Expects a resolved path and compares text. Accepts the "files" folder of the home trash or of
// this user's two volume forms, and those only directly at the top of their mount, so a folder
// elsewhere that merely looks like a trash is refused.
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

// Gathers every check that must hold before an item is restored: its folder is a trash of this
// user, the entry is the one that was moved, and its record names the original place. On success
// the caller gets the open folders and the name, so it can act without resolving the path again.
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
  // An identity or birth time that the caller does not have takes no part, and neither does a
  // birth time the file system cannot give. Those that are known must match.
  if ((item.identity && *now != *item.identity) ||
      (item.birthTime && born && *born != *item.birthTime))
    return failure(item.trashed, ENOENT, "the item moved is no longer in the Trash");
  const auto text = readTrashRecord(record.infos.fd, name + std::string(infoSuffix));
  const auto written = text ? recordedPath(*text) : std::nullopt;
  const auto decoded = written ? decodeInfoPath(*written) : std::nullopt;
  if (!decoded || decoded->empty())
    return failure(item.trashed, EPERM, "it has no Trash record");
  // Volume trashes record paths from their top folder.
  const std::string recorded =
      decoded->front() == '/' ? *decoded : join(mountRootOf(*trash), *decoded);
  // A relative record has been completed by now: "docs/a.txt" in "/mnt/usb/.Trash-1000" stands for
  // "/mnt/usb/docs/a.txt". The comparison goes through sameOriginal because the record holds the
  // resolved path, while the caller may remember one that leads through a link.
  if (!sameOriginal(recorded, item.original))
    return failure(item.trashed, EPERM, "its Trash record names another place");
  record.name = name;
  return record;
}

// Runs the checks of restoreRecord without moving anything. The answer describes this moment only,
// so restoreRecord repeats them.
TrashResult FreedesktopTrash::checkRecord(const TrashedItem &item) {
  const auto record = openRecord(item);
  return record ? success(item.trashed) : record.error();
}

TrashResult FreedesktopTrash::restoreRecord(const TrashedItem &item,
                                            const std::string &destination) {
  auto record = openRecord(item);
  if (!record)
    return record.error();
  const OpenRecord &open = *record;
  // Moves out of the folder that openRecord examined, by descriptor, so a change in the path
  // leading to it has no effect. The destination is an ordinary path and may differ from the
  // original place.
  if (int error = renameNoReplace(open.files.fd, open.name, AT_FDCWD, destination))
    return failure(error == EEXIST ? destination : item.trashed, error);
  // The record goes only once the item is back; a failed restore keeps it.
  const std::string infoName = open.name + std::string(infoSuffix);
  TrashResult restored = success(destination);
  // A record that cannot be deleted does not undo the restore. Its path is rebuilt from the
  // trashed path for the report only; the deletion itself uses the open folder.
  if (::unlinkat(open.infos.fd, infoName.c_str(), 0) != 0) {
    restored.leftoverInfoFile = parentFolder(parentFolder(item.trashed)) + "/info/" + infoName;
    restored.leftoverError = errno;
  }
  return restored;
}

} // namespace baylark
