#include "SettingsFile.h"

#include <QByteArray>
#include <QStringList>
#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "SettingsText.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr const char *ourFileName = "Baylark.conf";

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

SettingsFile::Read held(SettingsFile::State state, int error = 0) {
  SettingsFile::Read read;
  read.state = state;
  read.error = error;
  read.complete = false;
  return read;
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
  std::optional<std::chrono::steady_clock::time_point> firstMissing;
  Look look;
  for (;;) {
    look = lookOnce(stood);
    if (look.again && look.read.state == State::missingForAMoment && !firstMissing)
      firstMissing = clock_.now();
    // Once a look found it there, it stood there: gone at the next look, it is changing.
    stood = stood || (look.read.state != State::absent && look.read.state != State::outOfReach);
    if (!look.again || clock_.now() - started >= settleLimit)
      break;
    clock_.pause(settlePause);
  }
  Read read = look.read;
  if (look.again && read.state == State::beingWritten) {
    // What it held while it changed, for what reads it now; no exclusion is taken as all.
    read.values = std::make_shared<const QVariantMap>(partlyParsed(look.lastText));
  }
  std::lock_guard guard(lock_);
  if (look.again && read.state == State::missingForAMoment) {
    if (!missingSince_)
      missingSince_ = firstMissing;
    // Nothing stands there to read: the defaults, as for a file deleted, and a write may make it
    // (never over one that comes), but no exclusion is taken as known until it stands again or
    // stays gone. Behind a link of ours nothing is written.
    if (clock_.now() - *missingSince_ < missingLimit) {
      if (read.link.empty())
        read.writePath = path_;
      return read;
    }
    // Gone for good: a file no longer there, or a link of ours to one.
    read = read.link.empty() ? Read{State::absent} : held(State::outOfReach);
    if (read.state == State::absent)
      read.writePath = path_;
    else
      read.link = path_;
  }
  missingSince_.reset();
  stoodThere_ = read.state != State::absent && read.state != State::outOfReach;
  return read;
}

SettingsFile::Look SettingsFile::lookOnce(bool stoodThere) {
  struct stat facts {};
  if (::lstat(path_.c_str(), &facts) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      if (auto link = linkLeadingNowhere(path_)) {
        Read read = held(State::outOfReach, ENOENT);
        read.link = std::move(*link);
        return {read};
      }
      // It stood there a moment ago: an editor's save or a sync under way, not settings gone.
      if (stoodThere)
        return {held(State::missingForAMoment), true};
      Read read;
      read.writePath = path_;
      return {read};
    }
    // No settings stand there, nor can they (the folder is a file).
    if (error == ENOTDIR) {
      Read read;
      read.error = error;
      return {read};
    }
    return {held(State::unreadable, error)};
  }
  if (!S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode))
    return {held(State::notAFile)};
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
      Read read = held(stoodThere ? State::missingForAMoment : State::outOfReach, ENOENT);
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
      return {held(State::missingForAMoment), true};
    if (error == EFBIG) {
      Read read = held(State::tooBig);
      read.values = std::make_shared<const QVariantMap>(readTooBig(path_, final));
      return {read};
    }
    if (foreign)
      return {held(State::foreignLink)};
    return {held(error == EISDIR || error == EINVAL ? State::notAFile : State::unreadable, error)};
  }
  // Counted only once it stands still: the same file before and after it was read, not written a
  // moment ago, and held open for writing by no one (a writer that truncated it and goes on).
  struct stat after {};
  const int looked = link ? ::stat(path_.c_str(), &after) : ::lstat(path_.c_str(), &after);
  if (looked != 0 || !(fileStampOf(after) == stamp) || writtenJustNow(after) ||
      heldOpenForWriting(path_, final, stamp) == true)
    return {held(State::beingWritten), true, std::move(*text)};
  const QByteArray bytes = QByteArray::fromStdString(*text);
  if (!settingsText::readsWhole(bytes)) {
    Read read = held(foreign ? State::foreignLink : State::notSettings);
    read.values = std::make_shared<const QVariantMap>(partlyParsed(*text));
    return {read};
  }
  Read read;
  read.values = std::make_shared<const QVariantMap>(settingsText::parse(bytes));
  // Read whole, but not ours to write: every exclusion is known.
  if (foreign) {
    read.state = State::foreignLink;
    return {read};
  }
  read.writePath = writePath;
  read.mode = mode;
  read.text = std::make_shared<const std::string>(std::move(*text));
  read.stamp = stamp;
  read.state = State::whole;
  return {read};
}

int SettingsFile::write(const Read &read, const std::string &text) {
  if (read.writePath.empty())
    return read.error ? read.error : EIO;
  if (!read.usable())
    return EBUSY;
  if (!paths::makeFolders(parentFolder(read.writePath)))
    return errno ? errno : EIO;
  FileStamp placed;
  const std::optional<FileStamp> over =
      read.state == State::whole ? read.stamp : std::optional<FileStamp>();
  if (const int error = writeFileInPlaceOf(read.writePath, text, read.mode, over, &placed))
    return error;
  keepWritten(read, text, placed);
  return 0;
}

void SettingsFile::rememberWritten(const std::string &text, const FileStamp &stamp) {
  Read written;
  written.writePath = path_;
  keepWritten(std::move(written), text, stamp);
}

void SettingsFile::keepWritten(Read written, const std::string &text, const FileStamp &stamp) {
  written.state = State::whole;
  written.values =
      std::make_shared<const QVariantMap>(settingsText::parse(QByteArray::fromStdString(text)));
  written.text = std::make_shared<const std::string>(text);
  written.stamp = stamp;
  written.complete = true;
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

} // namespace baylark
