#include "SwapRecipe.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/ProcessSource.h"

namespace baylark::swapRecipe {

namespace {

// A name taken by chance again and again is no chance: the attempt ends.
constexpr int nameAttempts = 16;

std::optional<FileLook> statxLook(int folder, const std::string &name) {
  const auto seen = swapLedger::look(folder, name);
  if (!seen)
    return std::nullopt;
  const FileIdentity &identity = seen->identity;
  return FileLook{seen->key(),
                  seen->size,
                  seen->modified.tv_sec,
                  seen->modified.tv_nsec,
                  seen->changed.tv_sec,
                  seen->changed.tv_nsec,
                  seen->links,
                  0,
                  identity.bornIsChange ? std::nullopt : identity.born};
}

// Removes `name` while it is still the file looked at as `looked`: the same file, birth and all,
// with nothing written to it since that look.
int removeAsLooked(const Acts &acts, int folder, const std::string &name, const FileLook &looked) {
  const auto now = acts.look(folder, name);
  if (!now || !now->sameContentAs(looked))
    return ESTALE;
  return acts.removeFile(folder, name, looked.identity());
}

// Why the swap's copy, back at `name` and last looked at as `copy`, must stay there
// (swapLedger::whyCopyStays); nothing when it may go.
std::optional<std::string> whyCopyStays(int folder, const std::string &name, const FileLook &copy,
                                        const std::string &sha256) {
  const swapLedger::Look lastSeen{copy.key, copy.size, copy.modifiedSeconds,
                                  copy.modifiedNanoseconds};
  return swapLedger::whyCopyStays(folder, name, copy.key, lastSeen, sha256);
}

// Where the names of `exchanged` stand now.
Finished placed(const Exchanged &exchanged) {
  Finished finished;
  finished.path = exchanged.path;
  finished.temporary = exchanged.temporary;
  const auto movedTo =
      exchanged.road ? folderMovedFrom(exchanged.folder->get(), *exchanged.road) : std::nullopt;
  if (movedTo && !movedTo->empty()) {
    finished.path = *movedTo + "/" + lastPathComponent(exchanged.path);
    finished.temporary = *movedTo + "/" + lastPathComponent(exchanged.temporary);
  }
  return finished;
}

// The original at the temporary name, changed or held since the exchange, goes back to its name
// in place of the copy standing there as `copy`; the copy then goes, unless it is no longer as it
// was right after the exchange or something was written to it through the name meanwhile. A file
// saved at the name meanwhile (the look for holders takes a while) stays there, the original
// beside it.
Finished putBack(const Exchanged &exchanged, const Acts &acts, const FileLook &copy, bool inUse) {
  const int folder = exchanged.folder->get();
  const std::string name = lastPathComponent(exchanged.path),
                    temporary = lastPathComponent(exchanged.temporary);
  Finished finished = placed(exchanged);
  finished.inUse = inUse;
  finished.kind = Finished::Kind::originalKept;
  if (copy != exchanged.copy)
    return finished;
  const auto atName = acts.look(folder, name);
  if (!atName) {
    Finished moved = moveBack(exchanged, acts);
    moved.inUse = inUse;
    return moved;
  }
  if (!atName->isSameFile(copy)) {
    finished.nameTaken = true;
    return finished;
  }
  const auto original = acts.look(folder, temporary);
  if (!original || !original->isSameFile(exchanged.original)) {
    finished.kind = Finished::Kind::originalGone;
    return finished;
  }
  if (acts.beforeExchangeBack)
    acts.beforeExchangeBack();
  if (acts.exchange(folder, temporary, name) != 0)
    return finished;
  if (putBackASaveTaken(folder, temporary, name, *original, copy.identity(), acts)) {
    finished.nameTaken = true;
    return finished;
  }
  if (const auto there = acts.look(folder, temporary); there && !there->isSameFile(copy)) {
    finished.kind = Finished::Kind::saveKept;
    return finished;
  }
  if (auto why = whyCopyStays(folder, temporary, copy, exchanged.sha256)) {
    finished.kind = Finished::Kind::copyKept;
    finished.why = std::move(*why);
    return finished;
  }
  if (const int error = removeAsLooked(acts, folder, temporary, copy)) {
    finished.kind = Finished::Kind::copyNotRemoved;
    finished.why = std::strerror(error);
    return finished;
  }
  finished.kind = Finished::Kind::putBack;
  return finished;
}

} // namespace

Acts Acts::held() {
  Acts acts;
  acts.look = statxLook;
  acts.exchange = [](int folder, const std::string &first, const std::string &second) {
    return errnoOf(held::exchange(folder, first, second));
  };
  acts.moveBack = [](int folder, const std::string &from, const std::string &to) {
    return errnoOf(held::moveNoReplace(folder, from, folder, to));
  };
  acts.removeFile = [](int folder, const std::string &name, const FileIdentity &file) {
    return errnoOf(held::removeFile(folder, name, file));
  };
  acts.isOpen = [](const FileKey &file) {
    const std::set<FileKey> keys{file};
    return !heldElsewhere(LinuxProcessSource(), &keys).empty();
  };
  return acts;
}

Finished moveBack(const Exchanged &exchanged, const Acts &acts) {
  Finished finished = placed(exchanged);
  finished.nameWasEmpty = true;
  finished.kind = acts.moveBack(exchanged.folder->get(), lastPathComponent(exchanged.temporary),
                                lastPathComponent(exchanged.path)) == 0
                      ? Finished::Kind::putBack
                      : Finished::Kind::originalKept;
  return finished;
}

Finished finish(const Exchanged &exchanged, const Acts &acts) {
  const int folder = exchanged.folder->get();
  const std::string name = lastPathComponent(exchanged.path),
                    temporary = lastPathComponent(exchanged.temporary);
  const auto original = acts.look(folder, temporary);
  if (!original || !original->isSameFile(exchanged.original)) {
    Finished finished = placed(exchanged);
    finished.kind = Finished::Kind::originalGone;
    return finished;
  }
  const auto copy = acts.look(folder, name);
  if (!copy)
    return moveBack(exchanged, acts);
  // Saved anew at its name since the exchange: the user's newest file stays there, and the
  // original is not taken for a copy's leftover.
  if (!copy->isSameFile(exchanged.copy)) {
    Finished finished = placed(exchanged);
    finished.kind = Finished::Kind::originalKept;
    finished.nameTaken = true;
    return finished;
  }
  // A write or a link made to the original since the copy was made is not in the copy, and a
  // descriptor opened before the exchange still writes into it: either gives it its name back.
  const bool changedUntilTheExchange = !exchanged.original.sameContentAs(exchanged.before);
  const bool inUse = !changedUntilTheExchange && acts.isOpen(original->key);
  if (changedUntilTheExchange || inUse || *original != exchanged.original)
    return putBack(exchanged, acts, *copy, inUse);
  // Looked at once more, so that nothing that came between the looks is taken for nothing.
  if (const auto still = acts.look(folder, temporary); !still || *still != *original)
    return putBack(exchanged, acts, *copy, false);
  const int error = removeAsLooked(acts, folder, temporary, *original);
  Finished finished = placed(exchanged);
  if (error) {
    // The original still holds its blocks, hidden beside the file: say where it is.
    finished.kind = Finished::Kind::notRemoved;
    finished.why = std::strerror(error);
    return finished;
  }
  return finished;
}

bool putBackASaveTaken(int folder, const std::string &from, const std::string &to,
                       const FileLook &brought, const FileIdentity &displaced, const Acts &acts) {
  const auto there = acts.look(folder, to);
  if (!there || !there->sameContentAs(brought))
    return false;
  const auto taken = acts.look(folder, from);
  if (!taken || taken->is(displaced))
    return false;
  return acts.exchange(folder, from, to) == 0;
}

Fault dropCopyBesideASave(int folder, const std::string &path, const std::string &temporary,
                          const FileLook &copy, const std::string &sha256, const Acts &acts) {
  const std::string temporaryName = lastPathComponent(temporary);
  const std::string saved =
      "another file was saved at " + path + " just before the exchange and stays there";
  const auto there = acts.look(folder, temporaryName);
  if (!there)
    return {Fault::Kind::savedJustBefore, 0, saved};
  if (!there->isSameFile(copy))
    return {Fault::Kind::unexpected, 0, saved + "; another file stands at " + temporary};
  auto why = whyCopyStays(folder, temporaryName, copy, sha256);
  if (!why)
    if (const int error = removeAsLooked(acts, folder, temporaryName, *there))
      why = std::strerror(error);
  if (!why)
    return {Fault::Kind::savedJustBefore, 0, saved};
  // Written to through the name in the moment it stood there: not only the swap's copy.
  return {Fault::Kind::unexpected, 0,
          saved + "; the file that stood there meanwhile is kept at " + temporary + " (" + *why +
              ")"};
}

std::string settleUnexpected(int folder, const std::string &path, const std::string &temporary,
                             const FileIdentity &original, const FileIdentity &copy,
                             const std::string &sha256, const Acts &acts) {
  const std::string name = lastPathComponent(path), temporaryName = lastPathComponent(temporary);
  const auto is = [](const std::optional<FileLook> &look, const FileIdentity &file) {
    return look && look->is(file);
  };
  // The names are judged by what they hold now, never by what the exchange answered.
  auto atTemporary = acts.look(folder, temporaryName);
  auto atPath = acts.look(folder, name);
  const std::string prefix = "unexpected state after swap; ";
  if (is(atTemporary, original)) {
    if (atPath && !is(atPath, copy))
      return prefix + "another file was put at " + path +
             " since the exchange and stays there; the original is kept at " + temporary;
    // The copy holds what was written through the name since: it stays there too.
    if (atPath && !sha256.empty() && swapLedger::digestAt(folder, name) != sha256)
      return prefix + "the file at " + path +
             " was written to since the exchange and stays there; the original is kept at " +
             temporary;
    if (!atPath) {
      if (acts.moveBack(folder, temporaryName, name) != 0)
        return prefix + "the original is kept at " + temporary;
    } else if (acts.exchange(folder, temporaryName, name) != 0) {
      return prefix + "the original is kept at " + temporary;
    }
    atTemporary = acts.look(folder, temporaryName);
    atPath = acts.look(folder, name);
  }
  if (is(atTemporary, copy) &&
      !swapLedger::whyCopyStays(folder, temporaryName, atTemporary->key, std::nullopt, sha256) &&
      removeAsLooked(acts, folder, temporaryName, *atTemporary) == 0)
    atTemporary.reset();
  if (is(atPath, original))
    return atTemporary ? prefix + "original kept at its path; a file was left at " + temporary
                       : prefix + "original kept at its path";
  if (is(atTemporary, original))
    return prefix + "the original is kept at " + temporary;
  return prefix + "the original is neither at its path nor at " + temporary;
}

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
