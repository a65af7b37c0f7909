#include "Prefs.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

#include "EnumTable.h"
#include "IsoDate.h"
#include "JobInbox.h"
#include "SettingsText.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr EnumTable appearanceChoices(std::to_array<EnumCase<AppearanceChoice>>({
    {AppearanceChoice::system, "system"},
    {AppearanceChoice::light, "light"},
    {AppearanceChoice::dark, "dark"},
}));

constexpr size_t settingsReadLimit = Prefs::readLimit;
constexpr const char *settingsName = "Baylark.conf";

// Whether a text reads whole as settings: every line a key, a section or a comment. QSettings
// reads what it can of any other and would write back only that.
bool isPlainIni(const std::string &text) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.pop_back();
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == ';' || line[first] == '#')
      continue;
    if (line[first] == '[' ? line.back() != ']' : line.find('=') == std::string::npos)
      return false;
    if (line.find('\0') != std::string::npos)
      return false;
  }
  return true;
}

// The keys that matter most, from a text that cannot be read whole: the exclusions (without them
// an excluded folder's files could be freed) and whether the welcome was passed. Taken from
// [General], else from wherever a damaged line put them (an unclosed "[broken" line makes the
// keys after it a section's).
QVariantMap salvage(const std::string &text) {
  const QVariantMap parsed = settingsText::parse(QByteArray::fromStdString(text));
  QVariantMap kept;
  for (const QString &key : {QStringLiteral("exclusions"), QStringLiteral("hasSeenWelcome")}) {
    if (const auto found = parsed.find(key); found != parsed.end()) {
      kept.insert(key, *found);
      continue;
    }
    for (auto it = parsed.begin(); it != parsed.end(); ++it)
      if (it.key().endsWith(u'/' + key)) {
        kept.insert(key, it.value());
        break;
      }
  }
  return kept;
}

// The most of a file too big for the settings that is read for what it holds.
constexpr size_t salvageReadLimit = 8 * settingsReadLimit;

// What a settings text too big to read whole still holds of the keys salvage() takes, read
// piece by piece: section headers and the lines of those keys, without the comments and other
// keys around them, at most about the read limit. An exclusions line that does not fit is cut
// after its last whole path. Lines end as QSettings reads them: not inside quotes nor after a
// "\".
class SalvagedLines {
public:
  void take(std::string_view piece) {
    for (const char c : piece)
      takeOne(c);
  }
  // The text taken, its last line ended.
  std::string end() {
    if (line_ == Line::kept)
      text_ += '\n';
    line_ = Line::start;
    return std::move(text_);
  }

private:
  enum class Line { start, comment, header, key, kept, skipped };
  // Room for the lines beside a list that takes the rest.
  static constexpr size_t budget = settingsReadLimit - (size_t(64) << 10);
  static constexpr size_t longestHead = 4096;

  void takeOne(char c) {
    switch (line_) {
    case Line::start:
      if (c == ';' || c == '#')
        line_ = Line::comment;
      else if (c == '[' || (c != ' ' && c != '\t' && c != '\r' && c != '\n'))
        startHead(c == '[' ? Line::header : Line::key, c);
      return;
    case Line::comment:
      if (c == '\n')
        line_ = Line::start;
      return;
    case Line::header:
    case Line::key:
      takeHead(c);
      return;
    case Line::kept:
    case Line::skipped:
      takeValue(c);
      return;
    }
  }

  void startHead(Line line, char c) {
    line_ = line;
    head_.assign(1, c);
  }

  void takeHead(char c) {
    if (c == '\n') {
      if (line_ == Line::header && text_.size() + head_.size() < budget)
        text_ += head_ + '\n';
      line_ = Line::start;
      return;
    }
    head_ += c;
    if (head_.size() > longestHead) {
      line_ = Line::comment; // no key or section of ours is that long: skipped to its end
      return;
    }
    if (line_ != Line::key || c != '=')
      return;
    const size_t first = head_.find_first_not_of(" \t");
    const size_t last = head_.find_last_not_of(" \t", head_.size() - 2);
    const std::string key = first > last ? "" : head_.substr(first, last - first + 1);
    inQuotes_ = escaped_ = overflowed_ = false;
    if (key != "exclusions" && key != "hasSeenWelcome") {
      line_ = Line::skipped;
      return;
    }
    line_ = Line::kept;
    lineStart_ = text_.size();
    lastSeparator_ = std::string::npos;
    text_ += head_;
  }

  void takeValue(char c) {
    const bool plain = !escaped_ && !inQuotes_;
    if (escaped_)
      escaped_ = false;
    else if (c == '\\')
      escaped_ = true;
    else if (c == '"')
      inQuotes_ = !inQuotes_;
    if (plain && c == '\n') {
      if (line_ == Line::kept)
        text_ += '\n';
      line_ = Line::start;
      return;
    }
    if (line_ != Line::kept)
      return;
    if (overflowed_)
      return;
    if (plain && c == ',')
      lastSeparator_ = text_.size();
    text_ += c;
    if (text_.size() <= budget)
      return;
    // The path under way and every one after it stay out: the line ends at the last separator,
    // or goes whole when a single path is longer than the limit.
    overflowed_ = true;
    text_.resize(lastSeparator_ == std::string::npos ? lineStart_ : lastSeparator_);
  }

  Line line_ = Line::start;
  std::string text_;
  std::string head_; // a header's or a key's line until it is decided
  size_t lineStart_ = 0;
  size_t lastSeparator_ = std::string::npos;
  bool inQuotes_ = false;
  bool escaped_ = false;
  bool overflowed_ = false;
};

// INI keeps no types: a list of one string reads back as that string. Anything that is neither
// a list nor a string counts as no list.
std::vector<std::string> readStringList(const QVariant &value) {
  std::vector<std::string> list;
  if (value.typeId() == QMetaType::QStringList || value.typeId() == QMetaType::QVariantList) {
    for (const QVariant &item : value.toList())
      if (item.typeId() == QMetaType::QString)
        list.push_back(item.toString().toStdString());
  } else if (value.typeId() == QMetaType::QString) {
    list.push_back(value.toString().toStdString());
  }
  return list;
}

QStringList toStringList(const std::vector<std::string> &paths) {
  QStringList list;
  for (const std::string &path : paths)
    list.push_back(QString::fromStdString(path));
  return list;
}

// A read of the file at the settings' name.
struct Settings {
  std::shared_ptr<const QVariantMap> values = std::make_shared<const QVariantMap>();
  std::string writePath; // where a write goes; empty: none (`error`, or held)
  int error = 0;
  int mode = 0600;
  // Our file's text: its comments are carried through a write.
  std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
  std::optional<Prefs::Held> held; // the file cannot be used as it stands
};

Prefs::Held heldAs(Prefs::Unusable why, int error = 0, bool complete = false) {
  return {why, Prefs::filePath(), error, complete};
}

// What a text with lines that are not settings holds: what parses, and the keys that matter most
// wherever a damaged line put them.
QVariantMap partlyParsed(const std::string &text) {
  QVariantMap values = settingsText::parse(QByteArray::fromStdString(text));
  for (const auto &[key, value] : salvage(text).toStdMap())
    if (!values.contains(key))
      values.insert(key, value);
  return values;
}

// What a file too big to read whole holds of the keys that matter most, read in pieces.
QVariantMap readTooBig(const std::string &file, FinalLink link) {
  SalvagedLines lines;
  readFileInPieces(file, salvageReadLimit, link, [&lines](std::string_view piece) {
    lines.take(piece);
    return true;
  });
  return salvage(lines.end());
}

int64_t nanoseconds(const timespec &time) {
  return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// A file written in place a moment ago may be half written: a writer that truncated it and
// writes in several calls. One renamed into place after its last write (its change time after
// its modification time: written whole elsewhere first) never is; nor is one dated in the future.
constexpr std::chrono::milliseconds settleMoment{50};
bool writtenJustNow(const struct stat &facts) {
  const int64_t modified = nanoseconds(facts.st_mtim);
  if (nanoseconds(facts.st_ctim) > modified)
    return false;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = nanoseconds(now) - modified;
  return age >= 0 && age < std::chrono::nanoseconds(settleMoment).count();
}

// How long a file that keeps changing is read again before it counts as being written, and the
// pause between two reads.
constexpr std::chrono::milliseconds settleLimit{400};
constexpr std::chrono::milliseconds settlePause{25};

// The whole text of a file once it stands still: the file did not change while it was read (its
// stamps before and after agree), was not written a moment ago, and no writer holds it open.
// Otherwise it is read again after a pause; nothing with EBUSY when it keeps changing (`last`
// gets what was read last), or with the read's own error.
std::optional<std::string> readSettled(const std::string &file, FinalLink link, int *error,
                                       std::string *last) {
  const auto until = std::chrono::steady_clock::now() + settleLimit;
  for (;;) {
    FileStamp read;
    auto text = readWholeFile(file, error, settingsReadLimit, link, &read);
    if (!text)
      return std::nullopt;
    struct stat after {};
    const int looked =
        link == FinalLink::follow ? ::stat(file.c_str(), &after) : ::lstat(file.c_str(), &after);
    const bool unchanged = looked == 0 && fileStampOf(after) == read;
    if (unchanged && !writtenJustNow(after) && heldOpenForWriting(file, link, read) != true)
      return text;
    if (std::chrono::steady_clock::now() >= until) {
      *last = std::move(*text);
      *error = EBUSY;
      return std::nullopt;
    }
    std::this_thread::sleep_for(settlePause);
  }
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

// Reads whatever stands at the name, and never changes it: our settings (a regular file, or a
// link to a regular file of this user named Baylark.conf, that reads whole as settings) give
// their values and where a write goes; anything else gives what can be read of it, and why it
// cannot be used. Only a regular file is opened, without blocking (a FIFO never hangs a read).
Settings readSettings() {
  const std::string file = Prefs::filePath();
  Settings settings;
  struct stat facts {};
  if (::lstat(file.c_str(), &facts) != 0) {
    const int error = errno;
    // No settings stand there, nor can they (the folder is a file): there are none. Behind a
    // link that leads nowhere they are only out of reach.
    if (error == ENOENT) {
      if (auto link = linkLeadingNowhere(file)) {
        settings.held = heldAs(Prefs::Unusable::danglingLink, ENOENT);
        settings.held->link = std::move(*link);
      } else {
        settings.writePath = file;
      }
    } else if (error == ENOTDIR) {
      settings.error = error;
    } else {
      settings.held = heldAs(Prefs::Unusable::unreadable, error);
    }
    return settings;
  }
  if (!S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode)) {
    settings.held = heldAs(Prefs::Unusable::notAFile);
    return settings;
  }
  const bool link = S_ISLNK(facts.st_mode);
  const FinalLink final = link ? FinalLink::follow : FinalLink::refuse;
  std::string writePath = file;
  int mode = static_cast<int>(facts.st_mode & 0777);
  bool foreign = false;
  if (link) {
    // Ours only when it points to a settings file of this user: another file is not ours to
    // change, whatever it holds.
    const auto target = realPath(file);
    struct stat targetFacts {};
    foreign = !target || lastPathComponent(*target) != settingsName ||
              ::stat(target->c_str(), &targetFacts) != 0 || !S_ISREG(targetFacts.st_mode) ||
              targetFacts.st_uid != ::geteuid();
    if (!foreign) {
      writePath = *target;
      mode = static_cast<int>(targetFacts.st_mode & 0777);
    }
  }
  int error = 0;
  std::string unsettled;
  auto text = readSettled(file, final, &error, &unsettled);
  if (!text) {
    if (error == EBUSY) {
      // What it held while it changed, for what reads it now; no exclusion is taken as all.
      settings.values = std::make_shared<const QVariantMap>(partlyParsed(unsettled));
      settings.held = heldAs(Prefs::Unusable::beingWritten);
    } else if (error == EFBIG) {
      settings.values = std::make_shared<const QVariantMap>(readTooBig(file, final));
      settings.held = heldAs(Prefs::Unusable::tooBig);
    } else if (foreign) {
      settings.held = heldAs(Prefs::Unusable::foreignLink);
    } else {
      settings.held = heldAs(error == EISDIR || error == EINVAL ? Prefs::Unusable::notAFile
                                                                : Prefs::Unusable::unreadable,
                             error);
    }
    return settings;
  }
  if (!isPlainIni(*text)) {
    settings.values = std::make_shared<const QVariantMap>(partlyParsed(*text));
    settings.held = heldAs(foreign ? Prefs::Unusable::foreignLink : Prefs::Unusable::notSettings);
    return settings;
  }
  settings.values =
      std::make_shared<const QVariantMap>(settingsText::parse(QByteArray::fromStdString(*text)));
  // Read whole, but not ours to write: every exclusion is known.
  if (foreign) {
    settings.held = heldAs(Prefs::Unusable::foreignLink, 0, true);
    return settings;
  }
  settings.writePath = writePath;
  settings.mode = mode;
  settings.text = std::make_shared<const std::string>(std::move(*text));
  return settings;
}

// The entry at the name as lstat gives it and, for a link, its target as stat gives it: while
// both are as they were, the last read still holds.
struct Stamps {
  std::optional<FileStamp> entry;
  std::optional<FileStamp> target;
  bool operator==(const Stamps &) const = default;
};

Stamps stampsNow() {
  const std::string file = Prefs::filePath();
  Stamps stamps{fileStampAt(file), std::nullopt};
  struct stat facts {};
  if (stamps.entry && ::stat(file.c_str(), &facts) == 0)
    stamps.target = fileStampOf(facts);
  return stamps;
}

// The last read, and the stamps of what it read: a caller on every progress tick costs an
// lstat and a stat, and a file near the read limit is read again only once it changed.
struct LastRead {
  std::mutex lock;
  Stamps stamps;
  std::optional<Settings> settings;
};

LastRead &lastRead() {
  static LastRead last;
  return last;
}

void remember(const Stamps &stamps, const Settings &settings) {
  LastRead &last = lastRead();
  std::lock_guard guard(last.lock);
  last.stamps = stamps;
  last.settings = settings;
}

Settings currentSettings() {
  const Stamps before = stampsNow();
  if (before.entry) {
    LastRead &last = lastRead();
    std::lock_guard guard(last.lock);
    if (last.settings && last.stamps == before)
      return *last.settings;
  }
  Settings settings = readSettings();
  // A read that a change overtook is not kept for the next, nor one of a file being written:
  // its writer may let it go with the same stamps.
  const bool beingWritten = settings.held && settings.held->why == Prefs::Unusable::beingWritten;
  if (!beingWritten && before.entry && stampsNow() == before)
    remember(before, settings);
  return settings;
}

// Two values as a read gives them back from the file: INI keeps no types (a Boolean written
// comes back as text).
bool sameStored(const QVariant &a, const QVariant &b) {
  if (a == b)
    return true;
  const auto stored = [](const QVariant &value) {
    return settingsText::write(QVariantMap{{QStringLiteral("value"), value}});
  };
  return stored(a) == stored(b);
}

// One writer at a time in this process, waited for no longer than the lock beside the file.
std::mutex &writers() {
  static std::mutex lock;
  return lock;
}

// Both writers' locks, each waited for no longer than `wait`: this process's writers, then one
// across processes (a second instance in another session), the lock file beside the settings,
// held from the read to the write so that neither writes over the other's change. Without it (no
// folder can be made) the write still goes, as a lone process's would. Not ".lock": that name is
// QSettings' own lock file, which waits for a file it cannot read and may delete it under a
// holder. error() is EWOULDBLOCK when either wait ran out.
class WritersHeld {
public:
  WritersHeld(const std::string &file, std::chrono::milliseconds wait)
      : inProcess_(writers(), std::defer_lock) {
    // Polled, as the lock file is: a timed wait on the mutex is one the thread checker cannot
    // follow (it reads the unlock as one of a mutex never locked).
    const auto until = std::chrono::steady_clock::now() + wait;
    while (!inProcess_.try_lock()) {
      if (std::chrono::steady_clock::now() >= until) {
        error_ = EWOULDBLOCK;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    paths::makeFolders(parentFolder(file));
    acrossProcesses_.emplace(file + ".flock", wait);
    if (acrossProcesses_->error() == EWOULDBLOCK)
      error_ = EWOULDBLOCK;
  }
  int error() const { return error_; }

private:
  std::unique_lock<std::mutex> inProcess_;
  std::optional<StoredStateLock> acrossProcesses_;
  int error_ = 0;
};

// What a write killed between its temp file and its rename left; removed only under the lock,
// when no writer of ours is under way.
void removeStaleTemporaries() {
  const std::string file = Prefs::filePath();
  const std::string prefix = std::string(settingsName) + ".tmp-";
  for (const std::string &name :
       listFolder(parentFolder(file)).value_or(std::vector<std::string>{})) {
    struct stat facts {};
    const std::string path = parentFolder(file) + "/" + name;
    if (name.starts_with(prefix) && ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
      removeStoredFile(path);
  }
}

} // namespace

namespace {

// What a fresh file holding `values` (its keys of [General]) keeps.
Prefs::FreshStart freshStartOf(const QVariantMap &values) {
  Prefs::FreshStart fresh;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it.key().contains(u'/'))
      continue;
    if (it.key() != QLatin1String("exclusions"))
      ++fresh.otherSettings;
    else if (it.value().typeId() == QMetaType::QStringList)
      fresh.exclusions = static_cast<size_t>(it.value().toStringList().size());
    else
      fresh.exclusions = readStringList(it.value()).size();
  }
  return fresh;
}

// One thread that takes its jobs in the order they come, made on the first. Built of the
// standard library's thread, mutex and condition, which the race detector follows, and not of
// Qt's pool, whose hand-off of a job it cannot see.
class SerialThread {
public:
  SerialThread() = default;
  SerialThread(const SerialThread &) = delete;
  SerialThread &operator=(const SerialThread &) = delete;
  // Every job given runs before it goes.
  ~SerialThread() {
    {
      std::lock_guard guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
      thread_.join();
  }

  void start(std::function<void()> job) {
    {
      std::lock_guard guard(lock_);
      jobs_.push_back(std::move(job));
      if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
  }

  // Until every job given so far has ended.
  void waitForDone() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return jobs_.empty() && !busy_; });
  }

private:
  void run() {
    std::unique_lock guard(lock_);
    for (;;) {
      wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty())
        return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
      guard.unlock();
      job();
      job = nullptr; // what it holds goes before the job counts as done
      guard.lock();
      busy_ = false;
      idle_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false, stopping_ = false;
  std::thread thread_;
};

} // namespace

struct Prefs::Notices {
  std::mutex lock;
  std::vector<Notice> waiting;
  std::set<std::pair<std::string, std::string>> toldValues;
  std::optional<Held> held; // as this object last saw it, told once
};

struct Prefs::Followed {
  std::mutex lock;
  std::shared_ptr<const QVariantMap> seen; // what was last announced, or read by followFile
  std::unique_ptr<QFileSystemWatcher> watcher;
  // Object's thread: a read on the settings' thread is under way; another change only asks for
  // one more.
  bool checking = false;
  bool again = false;
  std::atomic<bool> readOnce = false; // the end of such a read was announced
};

// The changes a read makes on the file's values until they are written (or while the file
// cannot be used, kept in memory), in the order they were made; and, once the window's thread
// no longer reads the file, the last read it takes.
struct Prefs::Unsaved {
  struct Kept {
    uint64_t number = 0;
    QString key;
    Change change;
  };
  std::mutex lock;
  std::vector<Kept> changes;
  uint64_t made = 0;
  std::chrono::milliseconds lockWait = Prefs::lockWait;
  std::function<void(std::string_view)> afreshStep;
  std::atomic<bool> offWindow = false; // writeOffWindowThread was called
  Taken shown{std::make_shared<const QVariantMap>(), std::nullopt, false};
  uint64_t shownRead = 0; // the number of the read shown
  uint64_t readsBegun = 0;
  bool writeAsked = false;
  // The last values with the changes made again on them: a kept change of a long list (sorted
  // at each change) is made once per read, not at every question the window asks.
  uint64_t changesMade = 0; // changes kept, taken back or written so far
  struct {
    std::shared_ptr<const QVariantMap> read;
    uint64_t changesMade = 0;
    std::shared_ptr<const QVariantMap> changed;
  } lastMadeOn;
  // The settings' own thread: the reads and the writes handed off by the object's thread, one at
  // a time. The object waits for it before it goes; last here, so it goes first, while all that
  // its jobs touch is still there.
  SerialThread own;

  // `values` with every change made again on it, in order.
  std::shared_ptr<const QVariantMap> madeOnLocked(std::shared_ptr<const QVariantMap> values) {
    if (changes.empty())
      return values;
    if (lastMadeOn.read == values && lastMadeOn.changesMade == changesMade)
      return lastMadeOn.changed;
    auto changed = std::make_shared<QVariantMap>(*values);
    for (const Kept &kept : changes)
      changed->insert(kept.key, kept.change(changed->value(kept.key)));
    lastMadeOn = {std::move(values), changesMade, changed};
    return changed;
  }
  std::shared_ptr<const QVariantMap> madeOn(std::shared_ptr<const QVariantMap> values) {
    std::lock_guard guard(lock);
    return madeOnLocked(std::move(values));
  }
  // What a fresh file in the place of one read as `read` holds: its keys of [General] (those of
  // another section read as "section/key"), with the changes made again on them.
  QVariantMap freshOn(const QVariantMap &read) {
    QVariantMap fresh;
    for (auto it = read.begin(); it != read.end(); ++it)
      if (!it.key().contains(u'/'))
        fresh.insert(it.key(), it.value());
    std::lock_guard guard(lock);
    for (const Kept &kept : changes)
      fresh.insert(kept.key, kept.change(fresh.value(kept.key)));
    return fresh;
  }
  bool keepsChanges() {
    std::lock_guard guard(lock);
    return !changes.empty();
  }
  // The changes `written`, now in the file, are forgotten, and in the same step the window's
  // thread takes what the file holds now: it never reads a value without its change.
  void settle(const std::vector<Kept> &written, std::shared_ptr<const QVariantMap> values) {
    std::lock_guard guard(lock);
    std::erase_if(changes, [&](const Kept &kept) {
      return std::any_of(written.begin(), written.end(),
                         [&](const Kept &done) { return done.number == kept.number; });
    });
    ++changesMade;
    if (offWindow) {
      shown = {std::move(values), std::nullopt, true};
      shownRead = ++readsBegun;
    }
  }
};

bool Prefs::onWindowThread() const {
  return unsaved_->offWindow && QThread::currentThread() == thread();
}

uint64_t Prefs::beginRead() {
  std::lock_guard guard(unsaved_->lock);
  return ++unsaved_->readsBegun;
}

Prefs::Taken Prefs::take() {
  if (onWindowThread()) {
    std::lock_guard guard(unsaved_->lock);
    Taken shown = unsaved_->shown;
    shown.values = unsaved_->madeOnLocked(shown.values);
    return shown;
  }
  const uint64_t begun = beginRead();
  const Settings read = currentSettings();
  publish({read.values, read.held, true}, begun);
  see(read.held);
  // The changes kept while the file could not be used go in as soon as it reads whole.
  if (!read.held && !read.writePath.empty())
    askWrite();
  return {unsaved_->madeOn(read.values), read.held, true};
}

void Prefs::publish(const Taken &read, uint64_t begun) {
  if (!unsaved_->offWindow)
    return;
  Taken before;
  {
    std::lock_guard guard(unsaved_->lock);
    if (begun <= unsaved_->shownRead)
      return;
    before = std::exchange(unsaved_->shown, read);
    unsaved_->shownRead = begun;
  }
  if (before.done && before.held == read.held &&
      (before.values == read.values || *before.values == *read.values))
    return;
  onObjectThread([this] { announceChanges(nullptr); });
}

void Prefs::askWrite() {
  {
    std::lock_guard guard(unsaved_->lock);
    if (unsaved_->writeAsked || unsaved_->changes.empty())
      return;
    unsaved_->writeAsked = true;
  }
  unsaved_->own.start([this] {
    {
      std::lock_guard guard(unsaved_->lock);
      unsaved_->writeAsked = false;
    }
    writeUnsaved();
  });
}

void Prefs::onObjectThread(std::function<void()> job) { posted_->post(std::move(job)); }

void Prefs::askRead() {
  if (followed_->checking) {
    followed_->again = true;
    return;
  }
  followed_->checking = true;
  unsaved_->own.start([this] {
    auto now = take().values;
    onObjectThread([this, now = std::move(now)] {
      announceChanges(now);
      followed_->checking = false;
      // Until the first read the exclusions are not all known to the window's thread.
      if (!followed_->readOnce.exchange(true) && unsaved_->offWindow)
        emit heldChanged();
      emit readDone();
      if (std::exchange(followed_->again, false))
        askRead();
    });
  });
}

std::shared_ptr<const QVariantMap> Prefs::values() { return take().values; }

QVariant Prefs::load(const char *key) { return values()->value(QString::fromLatin1(key)); }

uint64_t Prefs::keep(const QString &key, Change change) {
  std::lock_guard guard(unsaved_->lock);
  unsaved_->changes.push_back({++unsaved_->made, key, std::move(change)});
  ++unsaved_->changesMade;
  return unsaved_->made;
}

void Prefs::takeBack(uint64_t change) {
  std::lock_guard guard(unsaved_->lock);
  std::erase_if(unsaved_->changes,
                [change](const Unsaved::Kept &kept) { return kept.number == change; });
  ++unsaved_->changesMade;
}

int Prefs::store(const char *key, const QVariant &value) {
  const Change set = [value](const QVariant &) { return value; };
  if (!onWindowThread())
    return edit(key, set);
  // The window's thread never waits for the lock: the value reads back now, the write follows.
  const QString name = QString::fromLatin1(key);
  const QVariant before = load(key);
  const uint64_t change = keep(name, set);
  const QVariant after = load(key);
  if (!sameStored(before, after)) {
    // Told now: a read that brings it is not told again.
    {
      std::lock_guard seen(followed_->lock);
      if (followed_->seen) {
        auto told = std::make_shared<QVariantMap>(*followed_->seen);
        told->insert(name, after);
        followed_->seen = std::move(told);
      }
    }
    announce(name);
  }
  unsaved_->own.start([this, change, name, after] {
    const int error = writeUnsaved();
    if (error == 0)
      return;
    takeBack(change);
    tell({Notice::Kind::unsaved, {}, name.toStdString(), {}, error});
    if (!sameStored(values()->value(name), after))
      onObjectThread([this, name] { announce(name); });
  });
  return 0;
}

int Prefs::edit(const char *key, const Change &change) {
  const QString name = QString::fromLatin1(key);
  const QVariant before = values()->value(name);
  const uint64_t kept = keep(name, change);
  const int error = writeUnsaved();
  // Refused: the file keeps what it held, and so does every read.
  if (error)
    takeBack(kept);
  if (!sameStored(before, values()->value(name)))
    announce(name);
  return error;
}

int Prefs::writeUnsaved() {
  const std::string file = filePath();
  const WritersHeld held(file, currentLockWait());
  if (held.error())
    return held.error();
  removeStaleTemporaries();
  std::vector<Unsaved::Kept> changes;
  {
    std::lock_guard guard(unsaved_->lock);
    changes = unsaved_->changes;
  }
  if (changes.empty())
    return 0;
  const Settings current = currentSettings();
  see(current.held);
  // Kept in memory until the file can take them: it is never written over.
  if (current.held)
    return 0;
  if (current.writePath.empty())
    return current.error ? current.error : EIO;
  QVariantMap values = *current.values;
  for (const Unsaved::Kept &kept : changes)
    values.insert(kept.key, kept.change(values.value(kept.key)));
  const QByteArray text = settingsText::write(values, QByteArray::fromStdString(*current.text));
  // Never more than a read takes back: a longer list would be lost at the next read.
  if (static_cast<size_t>(text.size()) > settingsReadLimit)
    return EFBIG;
  if (!paths::makeFolders(parentFolder(current.writePath)))
    return errno ? errno : EIO;
  if (const int error = writeFileAtomically(current.writePath, text.toStdString(), current.mode))
    return error;
  Settings written = current;
  written.values = std::make_shared<const QVariantMap>(settingsText::parse(text));
  written.text = std::make_shared<const std::string>(text.toStdString());
  remember(stampsNow(), written);
  unsaved_->settle(changes, written.values);
  // The keys written were told when they were changed; any other change is still to tell.
  const auto now = unsaved_->madeOn(written.values);
  std::lock_guard seen(followed_->lock);
  if (followed_->seen) {
    auto told = std::make_shared<QVariantMap>(*followed_->seen);
    for (const Unsaved::Kept &done : changes)
      told->insert(done.key, now->value(done.key));
    followed_->seen = std::move(told);
  }
  return 0;
}

int Prefs::setAsideAndStartAfresh(std::string *kept, FreshStart *fresh) {
  if (kept)
    kept->clear();
  std::set<QString> changedKeys;
  FreshStart started;
  if (const int error = startAfresh(kept, started, changedKeys))
    return error;
  if (fresh)
    *fresh = started;
  // Told once the locks are let go: a receiver may read or change the settings again.
  for (const QString &key : changedKeys)
    announce(key);
  return 0;
}

int Prefs::startAfresh(std::string *kept, FreshStart &started, std::set<QString> &changedKeys) {
  const auto step = [this](std::string_view name) {
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard guard(unsaved_->lock);
      hook = unsaved_->afreshStep;
    }
    if (hook)
      hook(name);
  };
  const std::string file = filePath();
  const WritersHeld held(file, currentLockWait());
  if (held.error())
    return held.error();
  step("locked");
  removeStaleTemporaries();
  // Looked at again under the lock: a file mended meanwhile is left as it is.
  const Settings current = readSettings();
  see(current.held);
  if (!current.held)
    return 0;
  // Nothing stands at the name to set aside: the settings are out of reach, not in the way.
  if (current.held->why == Unusable::danglingLink)
    return ENOENT;
  const auto before = unsaved_->madeOn(current.values);
  std::vector<Unsaved::Kept> changes;
  {
    std::lock_guard guard(unsaved_->lock);
    changes = unsaved_->changes;
  }
  // What was read of it and honoured until now goes on: the exclusions above all.
  const QVariantMap fresh = unsaved_->freshOn(*current.values);
  const QByteArray text = settingsText::write(fresh);
  if (static_cast<size_t>(text.size()) > settingsReadLimit)
    return EFBIG;
  // A second name first: the user's file stays whole where it was, or under that name, at every
  // step.
  std::string aside;
  bool renamed = false;
  if (const int error = keepEntryAside(file, datedAsideNames(file), &aside, &renamed))
    return error;
  step("keptAside");
  if (const int error = writeFileAtomically(file, text.toStdString(), 0600)) {
    if (renamed) // what was there goes back to its name
      putBackAside(aside, file);
    return error;
  }
  step("written");
  Settings written;
  written.values = std::make_shared<const QVariantMap>(settingsText::parse(text));
  written.text = std::make_shared<const std::string>(text.toStdString());
  written.writePath = file;
  remember(stampsNow(), written);
  unsaved_->settle(changes, written.values);
  if (kept)
    *kept = aside;
  started = freshStartOf(*written.values);
  tell({Notice::Kind::setAside, aside, {}, {}, 0, {}, started});
  see(std::nullopt);
  const auto after = unsaved_->madeOn(written.values);
  {
    std::lock_guard seen(followed_->lock);
    followed_->seen = after;
  }
  for (const QVariantMap *values : {before.get(), after.get()})
    for (auto it = values->begin(); it != values->end(); ++it)
      if (!sameStored(before->value(it.key()), after->value(it.key())))
        changedKeys.insert(it.key());
  return 0;
}

std::optional<Prefs::Held> Prefs::held() { return take().held; }

Prefs::FreshStart Prefs::freshStart() { return freshStartOf(*take().values); }

Prefs::ExclusionsRead Prefs::exclusionsRead() {
  const Taken read = take();
  return {readStringList(read.values->value(QStringLiteral("exclusions"))),
          read.done && (!read.held || read.held->complete)};
}

void Prefs::writeOffWindowThread() {
  if (unsaved_->offWindow.exchange(true))
    return;
  // Until the first read is done the window reads the defaults: that read tells every key it
  // holds.
  {
    std::lock_guard seen(followed_->lock);
    followed_->seen = std::make_shared<const QVariantMap>();
  }
  askRead();
}

bool Prefs::readYet() { return !unsaved_->offWindow || followed_->readOnce; }

void Prefs::whenRead(QObject *context, std::function<void()> job) {
  if (readYet()) {
    job();
    return;
  }
  connect(this, &Prefs::readDone, context, std::move(job), Qt::SingleShotConnection);
}

void Prefs::setLockWait(std::chrono::milliseconds wait) {
  std::lock_guard guard(unsaved_->lock);
  unsaved_->lockWait = wait;
}

std::chrono::milliseconds Prefs::currentLockWait() const {
  std::lock_guard guard(unsaved_->lock);
  return unsaved_->lockWait;
}

void Prefs::onAfreshStep(std::function<void(std::string_view step)> step) {
  std::lock_guard guard(unsaved_->lock);
  unsaved_->afreshStep = std::move(step);
}

void Prefs::see(const std::optional<Held> &held) {
  {
    std::lock_guard guard(notices_->lock);
    if (notices_->held == held)
      return;
    notices_->held = held;
  }
  if (held)
    tell({Notice::Kind::held, held->path, {}, {}, held->error, *held});
  emit heldChanged();
}

// The usual spellings of a switch, in any case: true/false, 1/0, yes/no, on/off. Anything else
// is `fallback`, and the user is told once.
bool Prefs::readBoolean(const char *key, bool fallback) {
  const QVariant value = load(key);
  if (!value.isValid())
    return fallback;
  if (value.typeId() == QMetaType::Bool)
    return value.toBool();
  const QString text =
      value.typeId() == QMetaType::QString ? value.toString().trimmed() : QString();
  for (const char *on : {"true", "1", "yes", "on"})
    if (text.compare(QLatin1String(on), Qt::CaseInsensitive) == 0)
      return true;
  for (const char *off : {"false", "0", "no", "off"})
    if (text.compare(QLatin1String(off), Qt::CaseInsensitive) == 0)
      return false;
  const QString shown = value.typeId() == QMetaType::QStringList
                            ? value.toStringList().join(QStringLiteral(", "))
                            : value.toString();
  tell({Notice::Kind::unreadableValue, {}, key, shown.toStdString()});
  return fallback;
}

namespace {

std::optional<uint64_t> unsignedField(const nlohmann::json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_unsigned())
    return std::nullopt;
  return found->get<uint64_t>();
}

std::optional<std::string> stringField(const nlohmann::json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string())
    return std::nullopt;
  return found->get<std::string>();
}

} // namespace

Prefs::Prefs(QObject *parent)
    : QObject(parent), posted_(std::make_unique<JobInbox>()), notices_(std::make_unique<Notices>()),
      followed_(std::make_unique<Followed>()), unsaved_(std::make_unique<Unsaved>()) {}

Prefs::~Prefs() {
  unsaved_->own.waitForDone();
  // Once more as the application quits: the changes kept while the file could not be used, if
  // it reads whole now.
  if (unsaved_->keepsChanges())
    writeUnsaved();
}

void Prefs::followFile() {
  if (followed_->watcher)
    return;
  followed_->watcher = std::make_unique<QFileSystemWatcher>();
  for (auto signal : {&QFileSystemWatcher::fileChanged, &QFileSystemWatcher::directoryChanged})
    connect(followed_->watcher.get(), signal, this, &Prefs::checkFile);
  // The window's thread has what it was told; a thread that reads the file itself starts from
  // what it holds now.
  if (!unsaved_->offWindow) {
    const auto now = values();
    std::lock_guard guard(followed_->lock);
    followed_->seen = now;
  }
  watchPaths();
}

void Prefs::watchPaths() {
  // The folder sees a file renamed into place, made or removed; the file sees a write in place.
  // While the folder is not made, the nearest folder above it that stands (busy with other
  // programs' files) is watched instead, however many are missing: a new user's first write
  // makes them all.
  const auto wanted = [] {
    const std::string file = filePath(), folder = parentFolder(file);
    std::vector<QString> paths;
    if (pathExists(folder)) {
      paths.push_back(QString::fromStdString(folder));
      if (pathExists(file))
        paths.push_back(QString::fromStdString(file));
      return paths;
    }
    std::string above = parentFolder(folder);
    while (above != "/" && !above.empty() && !pathExists(above))
      above = parentFolder(above);
    if (!above.empty())
      paths.push_back(QString::fromStdString(above));
    return paths;
  };
  QFileSystemWatcher &watcher = *followed_->watcher;
  // Again until what stands is what is watched: a folder made between the look and its watch
  // would otherwise hide what is made in it.
  for (std::vector<QString> paths = wanted();;) {
    for (const QString &watched : watcher.directories())
      if (std::find(paths.begin(), paths.end(), watched) == paths.end())
        watcher.removePath(watched);
    for (const QString &path : paths)
      if (!watcher.files().contains(path) && !watcher.directories().contains(path))
        watcher.addPath(path);
    std::vector<QString> now = wanted();
    if (now == paths)
      return;
    paths = std::move(now);
  }
}

void Prefs::checkFile() {
  watchPaths();
  askRead();
}

void Prefs::announceChanges(std::shared_ptr<const QVariantMap> now) {
  // The window's thread tells what it reads now, whatever read brought it.
  if (onWindowThread())
    now = values();
  if (!now)
    return;
  std::set<QString> keys;
  {
    std::lock_guard guard(followed_->lock);
    const auto before = std::exchange(followed_->seen, now);
    if (before && before != now)
      for (const auto *values : {before.get(), now.get()})
        for (auto it = values->begin(); it != values->end(); ++it)
          if (before->value(it.key()) != now->value(it.key()))
            keys.insert(it.key());
  }
  for (const QString &key : keys)
    announce(key);
}

void Prefs::tell(Notice notice) {
  {
    std::lock_guard guard(notices_->lock);
    if (notice.kind == Notice::Kind::unreadableValue &&
        !notices_->toldValues.insert({notice.key, notice.value}).second)
      return;
    notices_->waiting.push_back(std::move(notice));
  }
  emit noticesWaiting();
}

void Prefs::announce(const QString &key) {
  static const std::map<QString, void (Prefs::*)()> signalsByKey{
      {QStringLiteral("lastScans"), &Prefs::lastScansChanged},
      {QStringLiteral("appearance"), &Prefs::appearanceChanged},
      {QStringLiteral("hasSeenWelcome"), &Prefs::hasSeenWelcomeChanged},
      {QStringLiteral("showMenuBarItem"), &Prefs::showMenuBarItemChanged}};
  emit changed(key);
  if (const auto found = signalsByKey.find(key); found != signalsByKey.end())
    emit(this->*found->second)();
}

std::string_view rawValue(AppearanceChoice choice) { return appearanceChoices.rawValue(choice); }

std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw) {
  return appearanceChoices.fromRawValue(raw);
}

std::string Prefs::filePath() { return paths::xdgConfigHome() + "/Baylark/Baylark.conf"; }

std::string Prefs::encodeLastScans(const std::vector<LastScan> &scans) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const LastScan &scan : scans) {
    nlohmann::ordered_json entry;
    entry["path"] = scan.path;
    entry["name"] = scan.name;
    entry["date"] = scan.date - referenceDate;
    entry["bytes"] = scan.bytes;
    entry["files"] = scan.files;
    entry["reclaimable"] = scan.reclaimable;
    list.push_back(std::move(entry));
  }
  // A name with bytes that are not UTF-8 is written with U+FFFD rather than dropping the list.
  return list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::vector<Prefs::LastScan>> Prefs::decodeLastScans(const std::string &json) {
  const nlohmann::json list = nlohmann::json::parse(json, nullptr, false);
  if (!list.is_array())
    return std::nullopt;
  std::vector<LastScan> scans;
  for (const nlohmann::json &entry : list) {
    if (!entry.is_object())
      return std::nullopt;
    const auto path = stringField(entry, "path"), name = stringField(entry, "name");
    const auto date = entry.find("date");
    const auto bytes = unsignedField(entry, "bytes"), files = unsignedField(entry, "files"),
               reclaimable = unsignedField(entry, "reclaimable");
    if (!path || !name || date == entry.end() || !date->is_number() || !bytes || !files ||
        !reclaimable)
      return std::nullopt;
    scans.push_back(
        {*path, *name, date->get<double>() + referenceDate, *bytes, *files, *reclaimable});
  }
  return scans;
}

std::vector<Prefs::LastScan> Prefs::lastScans() {
  const QVariant value = load("lastScans");
  if (value.typeId() != QMetaType::QByteArray)
    return {};
  return decodeLastScans(value.toByteArray().toStdString()).value_or(std::vector<LastScan>{});
}

int Prefs::setLastScans(const std::vector<LastScan> &scans) {
  const std::vector<LastScan> kept(scans.begin(),
                                   scans.begin() + std::min<size_t>(scans.size(), maxLastScans));
  return store("lastScans", QByteArray::fromStdString(encodeLastScans(kept)));
}

bool Prefs::playSounds() { return readBoolean("playSounds", true); }

int Prefs::setPlaySounds(bool play) { return store("playSounds", play); }

std::string Prefs::scanAtLaunch() {
  const QVariant value = load("scanAtLaunch");
  return value.isValid() ? value.toString().toStdString() : "off";
}

int Prefs::setScanAtLaunch(const std::string &choice) {
  return store("scanAtLaunch", QString::fromStdString(choice));
}

bool Prefs::showMenuBarItem() { return readBoolean("showMenuBarItem", true); }

int Prefs::setShowMenuBarItem(bool shown) { return store("showMenuBarItem", shown); }

std::optional<ScanTarget> Prefs::scanAtLaunchTarget(const ModelEnv &env) {
  const QString choice = load("scanAtLaunch").toString();
  if (choice == QLatin1String("home"))
    return env.homeTarget();
  if (choice == QLatin1String("startup"))
    return env.startupTarget();
  return std::nullopt;
}

std::vector<std::string> Prefs::watchedPaths() { return readStringList(load("watchedPaths")); }

std::vector<std::string> Prefs::exclusions() { return readStringList(load("exclusions")); }

std::optional<std::string> Prefs::excludedFolder(const std::string &stored,
                                                 const std::string &home) {
  if (stored.starts_with('/'))
    return stored;
  for (const std::string_view prefix : {"~", "$HOME"})
    if (stored.starts_with(prefix) &&
        (stored.size() == prefix.size() || stored[prefix.size()] == '/') && !home.empty())
      return home + stored.substr(prefix.size());
  return std::nullopt;
}

std::vector<Prefs::Notice> Prefs::takeNotices() {
  std::lock_guard guard(notices_->lock);
  return std::exchange(notices_->waiting, {});
}

int Prefs::setExclusions(const std::vector<std::string> &paths) {
  return store("exclusions", toStringList(paths));
}

int Prefs::changeExclusions(
    std::function<std::vector<std::string>(std::vector<std::string>)> change) {
  // Kept, and made again at every read until it is written: it owns the caller's function.
  return edit("exclusions", [change = std::move(change)](const QVariant &stored) {
    return QVariant(toStringList(change(readStringList(stored))));
  });
}

int Prefs::setWatchedPaths(const std::vector<std::string> &paths) {
  QStringList list;
  for (size_t i = 0; i < paths.size() && i < static_cast<size_t>(maxWatchedPaths); ++i)
    list.push_back(QString::fromStdString(paths[i]));
  return store("watchedPaths", list);
}

AppearanceChoice Prefs::appearance() {
  return appearanceChoiceFromRawValue(load("appearance").toString().toStdString())
      .value_or(AppearanceChoice::system);
}

int Prefs::setAppearance(AppearanceChoice choice) {
  const std::string_view raw = rawValue(choice);
  return store("appearance", QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
}

bool Prefs::hasSeenWelcome() { return readBoolean("hasSeenWelcome", false); }

int Prefs::setHasSeenWelcome(bool seen) { return store("hasSeenWelcome", seen); }

bool Prefs::notificationsEnabled() { return readBoolean("notificationsEnabled", false); }

int Prefs::setNotificationsEnabled(bool enabled) { return store("notificationsEnabled", enabled); }

std::map<std::string, int64_t> Prefs::notificationsSent() {
  const QVariant value = load("notificationsSent");
  if (value.typeId() != QMetaType::QString)
    return {};
  const nlohmann::json object =
      nlohmann::json::parse(value.toString().toStdString(), nullptr, false);
  if (!object.is_object())
    return {};
  std::map<std::string, int64_t> sent;
  for (const auto &[identifier, date] : object.items()) {
    const auto parsed =
        date.is_string() ? parseWrittenIsoDate(date.get<std::string>()) : std::optional<int64_t>();
    if (!parsed)
      return {};
    sent[identifier] = *parsed;
  }
  return sent;
}

int Prefs::setNotificationsSent(const std::map<std::string, int64_t> &sent) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto &[identifier, date] : sent)
    object[identifier] = formatIsoDate(date);
  // A path that is not UTF-8 is written with U+FFFD rather than losing every rate limit.
  const std::string text = object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return store("notificationsSent", QString::fromStdString(text));
}

} // namespace baylark
