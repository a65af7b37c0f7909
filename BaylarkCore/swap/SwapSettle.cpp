#include "SwapSettle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "HeldActs.h"
#include "SwapLooks.h"
#include "SwapNames.h"
#include "SwapRecipe.h"
#include "SwapRecords.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/VolumeSystem.h"

namespace baylark {

namespace {
constexpr const char *fateNames[] = {"removed", "putBack", "kept"};
} // namespace

nlohmann::json toJson(const SwapLeftover &leftover) {
  nlohmann::json json{{"path", leftover.path},
                      {"originalPath", leftover.originalPath},
                      {"fate", fateNames[static_cast<int>(leftover.fate)]},
                      {"message", leftover.message}};
  if (const auto &notice = leftover.notice)
    json["notice"] = {{"record", notice->record},
                      {"forget", notice->forget},
                      {"as", notice->as},
                      {"beside", notice->beside}};
  return json;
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
  if (const auto notice = json.find("notice"); notice != json.end())
    leftover.notice = SwapLeftover::Notice{
        notice->at("record").get<std::string>(), notice->at("forget").get<bool>(),
        notice->at("as").get<std::string>(), notice->at("beside").get<std::string>()};
  return leftover;
}

} // namespace baylark

namespace baylark::swapLedger {

namespace {

constexpr int64_t secondsPerDay = 86400;
// Folders of a run settled side by side.
constexpr size_t settleWidth = 8;

// The leftover as it was told: a later look that finds it so tells nothing new.
std::string fingerprint(const Seen &seen) {
  return std::to_string(seen.identity.inode) + " " + std::to_string(seen.size) + " " +
         std::to_string(seen.modified.tv_sec) + "." + std::to_string(seen.modified.tv_nsec);
}

// Which file it is, as long as it is.
std::string identityText(const Seen &seen) {
  return std::to_string(seen.identity.inode) + " " +
         (seen.identity.born ? std::to_string(*seen.identity.born) : std::string("?"));
}

// When a kept original's days start: when its notice was taken, or where the clock said a time
// before the swap itself then (a clock set wrong), when the swap was recorded.
int64_t keptSince(const Entry &entry) {
  return std::max(entry.reported ? entry.reported->at : 0, entry.recordedAt);
}

struct Settler {
  int folder;
  std::string folderPath;
  double now = 0;
  std::string record; // the record's file name, for the notices of a recorded swap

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

  // The original, untouched, beside the file at its name (`there`, the swap's copy where
  // `copyThere`) written to since the exchange: the file holds the user's latest bytes and this
  // its state before the swap. Told until the caller takes it, it is then the user's to remove
  // or to put back; it goes `keptOriginalDays` after that where it is still as told.
  std::optional<SwapLeftover> keptOriginal(const Entry &entry, const Seen &seen, const Seen &there,
                                           bool copyThere) const {
    const std::string &temporary = entry.swap.temporaryName, &original = entry.swap.originalName;
    const std::string beside = copyThere ? identityText(there) : std::string();
    if (entry.reported && entry.reported->as == fingerprint(seen)) {
      const bool besideStill = !entry.reported->beside.empty() && entry.reported->beside == beside;
      return removed(temporary, original, seen,
                     "the state before the swap, kept " + std::to_string(keptOriginalDays) +
                         " days since it was named; " +
                         (besideStill ? "the file at its name holds the latest bytes"
                                      : "the file at its name is not the one the swap left there"));
    }
    const std::string before = isCloneName(temporary) ? "shared with a duplicate" : "rewritten";
    SwapLeftover told = leftover(
        temporary, original, SwapLeftover::Fate::kept,
        at(temporary) + " holds " + at(original) + " as it was before it was " + before + "; " +
            (copyThere ? "the file was written to since and its latest bytes are at " + at(original)
                       : "another file stands at " + at(original) + " since") +
            ". Remove the older one, or move it back over the file, as you choose: it is kept " +
            std::to_string(keptOriginalDays) + " days, then removed");
    told.notice = SwapLeftover::Notice{record, false, fingerprint(seen), beside};
    return told;
  }

  // The recorded swap's leftover at its temporary name, seen as `seen`; nothing where there is
  // nothing new to tell.
  std::optional<SwapLeftover> settle(const Entry &entry, const Seen &seen,
                                     const swapRecipe::Acts &acts) const {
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
          now - static_cast<double>(keptSince(entry)) <
              static_cast<double>(keptOriginalDays * secondsPerDay))
        return std::nullopt;
      // After the exchange: the copy at its name completes the swap where it holds the same
      // bytes, and goes back where it was while it is untouched.
      const bool copyThere = !swap.temporary || isFile(*swap.temporary, *there);
      if (!held && copyThere && sameBytes(folder, temporary, original))
        return removed(temporary, original, seen, "the same bytes are at its name");
      if (copyThere && !swap.sha256.empty() && digestAt(folder, original) == swap.sha256)
        return putBack(entry, *there, acts);
      if (held)
        return kept("in use; kept");
      if (!swap.sha256.empty() && digestAt(folder, temporary) == swap.sha256)
        return keptOriginal(entry, seen, *there, copyThere);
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
  // again, and the copy goes unless something was written to it meanwhile. A file saved at the
  // name just before the exchange gets its name back at once, the original kept beside it.
  SwapLeftover putBack(const Entry &entry, const Seen &copy, const swapRecipe::Acts &acts) const {
    const Swap &swap = entry.swap;
    const std::string &temporary = swap.temporaryName, &original = swap.originalName;
    const auto now = look(folder, original);
    const auto before = acts.look(folder, temporary);
    if (!now || !unchanged(copy, *now) || !before)
      return leftover(temporary, original, SwapLeftover::Fate::kept, "could not be put back; kept");
    if (acts.beforeExchangeBack)
      acts.beforeExchangeBack();
    if (acts.exchange(folder, temporary, original) != 0)
      return leftover(temporary, original, SwapLeftover::Fate::kept, "could not be put back; kept");
    if (swapRecipe::putBackASaveTaken(folder, temporary, original, *before, copy.identity, acts)) {
      const auto kept = look(folder, temporary), there = look(folder, original);
      if (kept && there && isFile(entry.originalIdentity, *kept))
        return *keptOriginal(entry, *kept, *there, false);
      return leftover(temporary, original, SwapLeftover::Fate::kept,
                      "a file saved at its name meanwhile stays there; kept");
    }
    const std::string stays = "put back at its name; ";
    const auto after = look(folder, temporary);
    if (after && !isFile(copy.identity, *after))
      return leftover(temporary, original, SwapLeftover::Fate::putBack,
                      stays + "a file saved at its name meanwhile is kept at " + at(temporary));
    const Look lastSeen{copy.key(), copy.size, copy.modified.tv_sec, copy.modified.tv_nsec};
    auto why = whyCopyStays(folder, temporary, copy.key(), lastSeen, swap.sha256);
    if (!why)
      if (const auto removed = held::removeFile(folder, temporary, copy.identity); !removed)
        why = removed.error().reason();
    // What was written to its name since is the user's, not the swap's copy.
    if (why)
      return leftover(temporary, original, SwapLeftover::Fate::putBack,
                      stays + "the file that stood at its name since the swap is kept at " +
                          at(temporary) + " (" + *why + ")");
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

// The recorded folder at `path` is gone from its volume while that volume is mounted where it
// was (VolumeMark::isSameVolume, which tells it from another volume mounted there, of the same
// device number or not), and on that mount another folder stands at the path or the path ends
// before reaching it (a deleted subvolume too). A volume away, another mounted over the way, a
// link or anything unreadable does not show that, nor does a record that marks no volume.
bool goneFromItsVolume(const std::string &path, const FileIdentity &identity,
                       const std::optional<VolumeMark> &volume) {
  if (!volume || !path.starts_with("/") || !paths::isSameOrInside(path, volume->mountPoint))
    return false;
  MountEntry mount;
  const auto now = volumeAt(volume->mountPoint, &mount);
  if (!now || !volume->isSameVolume(*now))
    return false;
  for (std::string at = path;;) {
    struct statx facts {};
    if (::statx(AT_FDCWD, at.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                STATX_BASIC_STATS | STATX_BTIME, &facts) == 0) {
      const auto shownBy = mountShowing(AT_FDCWD, at);
      return S_ISDIR(facts.stx_mode) && shownBy && shownBy->id == mount.id &&
             (at != path || !identity.matches(identityOf(facts), true));
    }
    if (errno != ENOENT || at == volume->mountPoint || at == "/")
      return false;
    const std::string above = parentFolder(at);
    at = above.empty() ? "/" : above;
  }
}

// One record of the records' folder, named `record`, settled: whether it goes.
bool settleOne(const std::string &record, const Entry &entry, double now,
               const swapRecipe::Acts &acts, std::vector<SwapLeftover> &found) {
  const Swap &swap = entry.swap;
  const std::string temporaryPath = swap.folder + "/" + swap.temporaryName;
  if (!isTemporaryNameFor(swap.temporaryName, swap.originalName)) {
    found.push_back(notActedOn(temporaryPath, "not a temporary name of the engines; not acted on"));
    return false;
  }
  const UniqueFd folderFd = openRecordedFolder(swap.folder, entry.folderIdentity);
  if (folderFd.get() < 0) {
    if (goneFromItsVolume(swap.folder, entry.folderIdentity, entry.volume)) {
      SwapLeftover gone{temporaryPath, swap.folder + "/" + swap.originalName,
                        SwapLeftover::Fate::kept,
                        "its folder " + swap.folder +
                            " is gone from its volume: the swap is forgotten (a folder moved "
                            "elsewhere still holds " +
                            swap.temporaryName + ")"};
      gone.notice = SwapLeftover::Notice{record, true};
      found.push_back(std::move(gone));
      return false;
    }
    // Its volume may be away: the record stays until it leads to its folder again.
    found.push_back(notActedOn(temporaryPath, "its folder is not where it was; not acted on"));
    return false;
  }
  const auto seen = look(folderFd.get(), swap.temporaryName);
  if (!seen) {
    // Nothing was ever made there: the record goes. A file that was made is not where it was
    // left: its run removed it as it ended and was killed before its record went, someone moved
    // or removed it since, or this is a copy of its volume mounted in its place while its own
    // volume is away, which the record cannot tell apart. The record goes once that is told.
    // Told as a kept original, it was the user's to remove or put back: nothing more to say.
    if (!swap.temporary || entry.reported)
      return true;
    SwapLeftover gone{temporaryPath, swap.folder + "/" + swap.originalName,
                      SwapLeftover::Fate::kept,
                      "a swap's temporary file is no longer at " + temporaryPath +
                          ": its run removed it as it ended, or it was moved or removed since, or "
                          "the volume mounted there is not the one it was left on (a copy of "
                          "it); the swap is forgotten"};
    gone.notice = SwapLeftover::Notice{record, true};
    found.push_back(std::move(gone));
    return false;
  }
  const Settler settler{folderFd.get(), swap.folder, now, record};
  if (auto leftover = settler.settle(entry, *seen, acts))
    found.push_back(std::move(*leftover));
  // What stays at the temporary name is looked at again by the next run.
  return !look(folderFd.get(), swap.temporaryName);
}

double wallClock() {
  struct timespec time {};
  ::clock_gettime(CLOCK_REALTIME, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

} // namespace

std::vector<SwapLeftover> settleRecorded() { return settleRecorded(wallClock()); }

std::vector<SwapLeftover> settleRecorded(double now) {
  return settleRecorded(now, swapRecipe::Acts::held());
}

std::vector<SwapLeftover> settleRecorded(double now, const swapRecipe::Acts &acts) {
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
    if (settleOne(name, *entry, now, acts, found))
      held::removeFile(recordsFd, name, open->seen.identity);
  }
  return found;
}

void markTold(const std::vector<SwapLeftover> &leftovers) { markTold(leftovers, wallClock()); }

void markTold(const std::vector<SwapLeftover> &leftovers, double now) {
  const auto records = holdRecords(false);
  if (!records)
    return;
  for (const SwapLeftover &leftover : leftovers) {
    const auto &notice = leftover.notice;
    if (!notice || !isRecordName(notice->record))
      continue;
    std::string refused;
    const auto open = openRecord(records->get(), notice->record, &refused);
    if (!open || !open->entry)
      continue;
    Entry entry = *open->entry;
    if (entry.swap.folder + "/" + entry.swap.temporaryName != leftover.path ||
        (!entry.kept && isAlive(entry.pid, entry.started, entry.boot)))
      continue;
    if (notice->forget) {
      held::removeFile(records->get(), notice->record, open->seen.identity);
      continue;
    }
    // A record that cannot be rewritten tells it again.
    entry.reported = Reported{static_cast<int64_t>(now), notice->as, notice->beside};
    if (const auto text = recordText(entry))
      held::replaceFile(records->get(), notice->record, *text, 0600);
  }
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
  const Settler settler{folderFd, folderPath, 0, {}};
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

std::vector<SwapLeftover> settleKilledRuns(Engine engine, const std::vector<std::string> &files,
                                           double runStart) {
  std::vector<SwapLeftover> found = settleRecorded();
  std::map<std::string, std::vector<std::string>> namesIn;
  for (const std::string &file : files) {
    const std::string folder = parentFolder(file);
    namesIn[folder.empty() ? "." : folder].push_back(lastPathComponent(file));
  }
  const auto isTemporary = engine == Engine::clone ? isCloneName : isCompressionName;
  const auto originalsOf = [&namesIn](const std::string &folder, const std::string &name) {
    if (auto original = compressionOriginalOf(name))
      return std::vector<std::string>{std::move(*original)};
    return namesIn.at(folder);
  };
  // Listing the folders is most of the work: parts of them side by side, told in order.
  const size_t width = std::min<size_t>(namesIn.size(), settleWidth);
  std::vector<std::set<std::string>> parts(width);
  size_t index = 0;
  for (const auto &[folder, names] : namesIn)
    parts[index++ * width / namesIn.size()].insert(folder);
  std::vector<std::vector<SwapLeftover>> settled(width);
  std::vector<std::thread> threads;
  for (size_t part = 0; part < width; ++part)
    threads.emplace_back([&, part] {
      settled[part] = settleUnrecorded(parts[part], isTemporary, originalsOf, runStart);
    });
  for (std::thread &thread : threads)
    thread.join();
  for (auto &unrecorded : settled)
    found.insert(found.end(), std::make_move_iterator(unrecorded.begin()),
                 std::make_move_iterator(unrecorded.end()));
  return found;
}

} // namespace baylark::swapLedger
