#include "SettingsFile.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "SettingsText.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr const char *ourFileName = "Baylark.conf";

using Unusable = SettingsFile::Unusable;

class SystemClock final : public SettingsClock {
public:
  int64_t wallNanoseconds() const override {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
  void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

// The keys Baylark keeps: what a file that cannot be read whole still gives of them, wherever a
// damaged line put them (an unclosed "[broken" line makes the keys after it a section's).
const QStringList &keysOfOurs() {
  static const QStringList keys{QStringLiteral("exclusions"),
                                QStringLiteral("hasSeenWelcome"),
                                QStringLiteral("appearance"),
                                QStringLiteral("playSounds"),
                                QStringLiteral("scanAtLaunch"),
                                QStringLiteral("showMenuBarItem"),
                                QStringLiteral("lastScans"),
                                QStringLiteral("watchedPaths"),
                                QStringLiteral("notificationsEnabled"),
                                QStringLiteral("notificationsSent")};
  return keys;
}

// `values` with each key of ours that [General] lacks taken from another section.
QVariantMap withKeysFromDamagedSections(QVariantMap values) {
  for (const QString &key : keysOfOurs()) {
    if (values.contains(key))
      continue;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
      if (it.key().endsWith(u'/' + key)) {
        values.insert(key, it.value());
        break;
      }
  }
  return values;
}

// What a text with lines that are not settings holds: what parses, and the keys of ours wherever
// a damaged line put them.
QVariantMap partlyParsed(const std::string &text) {
  return withKeysFromDamagedSections(settingsText::parse(QByteArray::fromStdString(text)));
}

// The most of a file too big for the settings that is read for what it holds.
constexpr size_t salvageReadLimit = 8 * SettingsFile::readLimit;
// What the keys beside the exclusions may take of it; the exclusions take the rest.
constexpr size_t otherKeysBudget = size_t(64) << 10;
constexpr size_t exclusionsBudget = SettingsFile::readLimit - otherKeysBudget;

// What a file too big to read whole holds of its keys, read piece by piece in bounded memory:
// the exclusions up to about the read limit (a line that does not fit is cut after its last
// whole path), every other key while they stay small.
QVariantMap readTooBig(const std::string &file, FinalLink link) {
  QVariantMap values;
  QString section;
  size_t others = 0;
  settingsText::LineCutter cutter(
      [&](const settingsText::Line &line) {
        if (line.kind == settingsText::Line::Kind::section) {
          section = settingsText::sectionPrefix(line);
          return;
        }
        if (line.kind != settingsText::Line::Kind::key)
          return;
        const QString key = settingsText::keyOf(line);
        if (key != QLatin1String("exclusions")) {
          others += static_cast<size_t>(line.text.size());
          if (!line.cut && others <= otherKeysBudget)
            values.insert(section + key, settingsText::valueOf(line));
          return;
        }
        QVariant value = settingsText::valueOf(line);
        // The path the cut went through, or the one path, is not taken.
        if (line.cut) {
          QStringList paths = value.toStringList();
          if (value.typeId() == QMetaType::QStringList && !paths.isEmpty())
            paths.removeLast();
          else
            paths.clear();
          value = paths;
        }
        values.insert(section + key, value);
      },
      exclusionsBudget);
  readFileInPieces(file, salvageReadLimit, link, [&cutter](std::string_view piece) {
    cutter.feed(piece);
    return true;
  });
  cutter.end();
  return withKeysFromDamagedSections(std::move(values));
}

// A link on the way to a missing file that leads nowhere (the settings folder, or a folder
// above it, linked to a disk not mounted): the settings are there, out of reach, not absent.
std::optional<std::string> linkLeadingNowhere(const std::string &file) {
  for (std::string path = parentFolder(file); !path.empty(); path = parentFolder(path)) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0) {
      if (S_ISLNK(facts.st_mode) && ::stat(path.c_str(), &facts) != 0)
        return path;
      return std::nullopt; // what stands here and above leads somewhere
    }
    if (errno != ENOENT || path == "/")
      return std::nullopt;
  }
  return std::nullopt;
}

SettingsFile::Read held(SettingsFile::Unusable why, int error = 0) {
  SettingsFile::Read read;
  read.unusable = why;
  read.error = error;
  read.complete = false;
  return read;
}

// Nothing stands at the name: the defaults, and a write may make it at `path`.
SettingsFile::Read nothingAt(const std::string &path) {
  SettingsFile::Read read;
  read.writePath = path;
  return read;
}

// Whether a read found something standing at the name (a whole file or one held).
bool foundThere(const SettingsFile::Read &read) {
  if (!read.unusable)
    return read.stamp.has_value();
  return read.unusable != SettingsFile::Unusable::danglingLink &&
         read.unusable != SettingsFile::Unusable::missing;
}

// One writer at a time in this process, of whichever settings file.
std::mutex &writers() {
  static std::mutex lock;
  return lock;
}

} // namespace

SettingsClock &SettingsClock::live() {
  static SystemClock clock;
  return clock;
}

SettingsFile::SettingsFile(std::string path, SettingsClock &clock)
    : path_(std::move(path)), clock_(clock) {}

SettingsFile::Stamps SettingsFile::stampsNow() const {
  Stamps stamps{fileStampAt(path_), std::nullopt};
  struct stat facts {};
  if (stamps.entry && ::stat(path_.c_str(), &facts) == 0)
    stamps.target = fileStampOf(facts);
  return stamps;
}

SettingsFile::Read SettingsFile::read() {
  const Stamps before = stampsNow();
  {
    std::lock_guard guard(lock_);
    if (before.entry && last_ && lastStamps_ == before)
      return *last_;
  }
  Read now = readSettled();
  // A read that a change overtook is not kept for the next, nor one of a file that is to be
  // read again: a writer may let it go with the same stamps.
  if (!now.unsettled() && before.entry && stampsNow() == before)
    remember(before, now);
  return now;
}

void SettingsFile::remember(const Stamps &stamps, const Read &read) {
  std::lock_guard guard(lock_);
  lastStamps_ = stamps;
  last_ = read;
}

bool SettingsFile::writtenJustNow(const struct stat &facts) const {
  // One renamed into place after its last write (its change time after its modification time:
  // written whole elsewhere first) never is half written; nor is one dated in the future.
  const FileStamp stamp = fileStampOf(facts);
  if (stamp.changed > stamp.modified)
    return false;
  const int64_t age = clock_.wallNanoseconds() - stamp.modified;
  return age >= 0 && age < std::chrono::nanoseconds(settleMoment).count();
}

SettingsFile::Read SettingsFile::readSettled() {
  bool stood = false;
  {
    std::lock_guard guard(lock_);
    stood = stoodThere_;
  }
  const auto started = clock_.now();
  constexpr int pausesAtMost = settleLimit / settlePause;
  std::optional<std::chrono::steady_clock::time_point> firstMissing;
  Look look;
  for (int pauses = 0;; ++pauses) {
    look = lookOnce(stood);
    if (look.again && look.read.unusable == Unusable::missing && !firstMissing)
      firstMissing = clock_.now();
    // Once a look found it there, it stood there: gone at the next look, it is changing.
    stood = stood || foundThere(look.read);
    if (!look.again || pauses >= pausesAtMost || clock_.now() - started >= settleLimit)
      break;
    clock_.pause(settlePause);
  }
  Read read = look.read;
  if (look.again && read.unusable == Unusable::beingWritten) {
    // What it held while it changed, for what reads it now; no exclusion is taken as all.
    read.values = std::make_shared<const QVariantMap>(partlyParsed(look.lastText));
  }
  std::lock_guard guard(lock_);
  if (look.again && read.unusable == Unusable::missing) {
    if (!missingSince_)
      missingSince_ = firstMissing;
    // Nothing stands there to read: the defaults, and no exclusion taken as known, until it
    // stands again or stays gone. Nothing is written there meanwhile: what comes back (renamed
    // back, stowed again, checked out) is the user's, and takes the changes made in the gap.
    if (clock_.now() - *missingSince_ < missingLimit)
      return read;
    // Gone for good: a file no longer there, or a link of ours to one.
    if (read.link.empty()) {
      read = nothingAt(path_);
    } else {
      read = held(Unusable::danglingLink);
      read.link = path_;
    }
  }
  missingSince_.reset();
  stoodThere_ = foundThere(read);
  return read;
}

SettingsFile::Look SettingsFile::lookOnce(bool stoodThere) {
  struct stat facts {};
  if (::lstat(path_.c_str(), &facts) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      if (auto link = linkLeadingNowhere(path_)) {
        Read read = held(Unusable::danglingLink, ENOENT);
        read.link = std::move(*link);
        return {read};
      }
      // It stood there a moment ago: an editor's save or a sync under way, not settings gone.
      if (stoodThere)
        return {held(Unusable::missing), true};
      return {nothingAt(path_)};
    }
    // No settings stand there, nor can they (the folder is a file).
    if (error == ENOTDIR) {
      Read read;
      read.error = error;
      return {read};
    }
    return {held(Unusable::unreadable, error)};
  }
  if (!S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode))
    return {held(Unusable::notAFile)};
  return readFile(facts, stoodThere);
}

SettingsFile::Look SettingsFile::readFile(const struct stat &facts, bool stoodThere) {
  const bool link = S_ISLNK(facts.st_mode);
  const FinalLink final = link ? FinalLink::follow : FinalLink::refuse;
  std::string writePath = path_;
  int mode = static_cast<int>(facts.st_mode & 0777);
  bool foreign = false;
  if (link) {
    struct stat targetFacts {};
    if (::stat(path_.c_str(), &targetFacts) != 0 && errno == ENOENT) {
      // A link of ours to a file no longer there: replaced a moment ago behind it, or on a disk
      // not mounted.
      Read read = held(stoodThere ? Unusable::missing : Unusable::danglingLink, ENOENT);
      read.link = path_;
      return {read, stoodThere};
    }
    // Ours only when it leads to a settings file of this user: another file is not ours to
    // change, whatever it holds.
    const auto target = realPath(path_);
    foreign = !target || lastPathComponent(*target) != ourFileName ||
              ::stat(target->c_str(), &targetFacts) != 0 || !S_ISREG(targetFacts.st_mode) ||
              targetFacts.st_uid != ::geteuid();
    if (!foreign) {
      writePath = *target;
      mode = static_cast<int>(targetFacts.st_mode & 0777);
    }
  }
  int error = 0;
  FileStamp stamp;
  auto text = readWholeFile(path_, &error, readLimit, final, &stamp);
  if (!text) {
    if (error == ENOENT && stoodThere)
      return {held(Unusable::missing), true};
    if (error == EFBIG) {
      Read read = held(Unusable::tooBig);
      read.values = std::make_shared<const QVariantMap>(readTooBig(path_, final));
      return {read};
    }
    if (foreign)
      return {held(Unusable::foreignLink)};
    return {held(error == EISDIR || error == EINVAL ? Unusable::notAFile : Unusable::unreadable,
                 error)};
  }
  // Counted only once it stands still: the same file before and after it was read, not written a
  // moment ago, and held open for writing by no one (a writer that truncated it and goes on).
  struct stat after {};
  const int looked = link ? ::stat(path_.c_str(), &after) : ::lstat(path_.c_str(), &after);
  if (looked != 0 || !(fileStampOf(after) == stamp) || writtenJustNow(after) ||
      heldOpenForWriting(path_, final, stamp) == true)
    return {held(Unusable::beingWritten), true, std::move(*text)};
  const QByteArray bytes = QByteArray::fromStdString(*text);
  if (!settingsText::readsWhole(bytes)) {
    Read read = held(foreign ? Unusable::foreignLink : Unusable::notSettings);
    read.values = std::make_shared<const QVariantMap>(partlyParsed(*text));
    return {read};
  }
  Read read;
  read.values = std::make_shared<const QVariantMap>(settingsText::parse(bytes));
  // Read whole, but not ours to write: every exclusion is known.
  if (foreign) {
    read.unusable = Unusable::foreignLink;
    return {read};
  }
  read.writePath = writePath;
  read.mode = mode;
  read.text = std::make_shared<const std::string>(std::move(*text));
  read.stamp = stamp;
  return {read};
}

void SettingsFile::keepWritten(const std::string &writePath, int mode, const std::string &text,
                               const FileStamp &stamp) {
  Read written;
  written.values =
      std::make_shared<const QVariantMap>(settingsText::parse(QByteArray::fromStdString(text)));
  written.text = std::make_shared<const std::string>(text);
  written.writePath = writePath;
  written.mode = mode;
  written.stamp = stamp;
  const Stamps now = stampsNow();
  std::lock_guard guard(lock_);
  stoodThere_ = true;
  missingSince_.reset();
  // Only while the name holds what was written: another writer's file is read.
  if (now.target && *now.target == stamp) {
    lastStamps_ = now;
    last_ = std::move(written);
  }
}

SettingsFile::Transaction::Transaction(SettingsFile &file, std::chrono::milliseconds wait)
    : file_(file), until_(std::chrono::steady_clock::now() + wait),
      inProcess_(writers(), std::defer_lock) {
  // Polled, as the lock file is: a timed wait on the mutex is one the thread checker cannot
  // follow (it reads the unlock as one of a mutex never locked).
  while (!inProcess_.try_lock()) {
    if (std::chrono::steady_clock::now() >= until_) {
      error_ = EWOULDBLOCK;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A folder that does not stand is made by no one but a write where nothing stands for good.
  struct stat facts {};
  if (::stat(parentFolder(file_.path_).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
    return;
  error_ = lockAcrossProcesses();
  if (error_ == 0)
    sweepTemporaries();
}

SettingsFile::Transaction::~Transaction() = default;

int SettingsFile::Transaction::lockAcrossProcesses() {
  if (acrossProcesses_)
    return 0;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(until_ - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration{}));
  acrossProcesses_ = std::make_unique<StoredStateLock>(file_.path_ + ".flock", left);
  return acrossProcesses_->error() == EWOULDBLOCK ? EWOULDBLOCK : 0;
}

void SettingsFile::Transaction::sweepTemporaries() {
  const std::string folder = parentFolder(file_.path_);
  const std::string prefix = lastPathComponent(file_.path_) + ".tmp-";
  for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{})) {
    struct stat facts {};
    const std::string path = folder + "/" + name;
    if (name.starts_with(prefix) && ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
      removeStoredFile(path);
  }
}

SettingsFile::Read SettingsFile::Transaction::read() { return file_.read(); }

int SettingsFile::Transaction::write(const Read &read, const std::string &text) {
  if (error_)
    return error_;
  if (!read.usable())
    return EBUSY;
  if (read.writePath.empty())
    return read.error ? read.error : EIO;
  // Nothing stands there for good: its folders are made now, and the lock beside it with them.
  if (!read.stamp) {
    if (!paths::makeFolders(parentFolder(read.writePath)))
      return errno ? errno : EIO;
    if (const int error = lockAcrossProcesses())
      return error;
  }
  FileStamp placed;
  if (const int error = writeFileInPlaceOf(read.writePath, text, read.mode, read.stamp, &placed))
    return error;
  file_.keepWritten(read.writePath, read.mode, text, placed);
  return 0;
}

int SettingsFile::Transaction::setAside(const Read &read, const std::string &fresh,
                                        std::string *kept,
                                        const std::function<void(std::string_view)> &step) {
  if (kept)
    kept->clear();
  if (error_)
    return error_;
  if (read.usable())
    return 0;
  // Nothing stands at the name to set aside: the settings are out of reach, not in the way.
  if (read.unusable == Unusable::danglingLink)
    return ENOENT;
  // Half of it may be written yet, or its new file is on its way: it settles first.
  if (read.unsettled())
    return EBUSY;
  const std::string &file = file_.path_;
  // A second name first: the user's file stays whole where it was, or under that name, at every
  // step.
  const auto standing = fileStampAt(file);
  std::string aside;
  bool renamed = false;
  if (const int error = keepEntryAside(file, datedAsideNames(file), &aside, &renamed))
    return error;
  if (step)
    step("keptAside");
  struct stat facts {};
  const bool regular = !renamed && ::lstat(file.c_str(), &facts) == 0 && S_ISREG(facts.st_mode);
  FileStamp placed;
  // Only in the place of what was set aside: a file saved there meanwhile is the user's. The
  // second name changed the file's status change time: it is compared as it stands under that
  // name, which must still be the file looked at.
  const auto inPlaceOfAside = [&]() -> int {
    const auto linked = fileStampAt(aside);
    if (!linked || !linked->unwrittenSince(*standing))
      return ESTALE;
    return writeFileInPlaceOf(file, fresh, 0600, linked, &placed);
  };
  const int error = renamed ? writeFileInPlaceOf(file, fresh, 0600, std::nullopt, &placed)
                    : regular && standing ? inPlaceOfAside()
                                          : writeFileAtomically(file, fresh, 0600);
  if (error) {
    if (renamed) // what was there goes back to its name
      putBackAside(aside, file);
    else // a second name of what still stands there
      removeStoredFile(aside);
    return error;
  }
  if (step)
    step("written");
  file_.keepWritten(file, 0600, fresh, placed);
  if (kept)
    *kept = aside;
  return 0;
}

} // namespace baylark
