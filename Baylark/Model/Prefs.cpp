#include "Prefs.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QMetaObject>
#include <QStringList>
#include <QThreadPool>
#include <QVariantMap>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "EnumTable.h"
#include "IsoDate.h"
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

// QSettings reads what it can of a damaged file and writes back only that. Before the first
// write over a file with lines it cannot have understood, a copy is kept beside it.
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

constexpr size_t settingsReadLimit = Prefs::readLimit;
constexpr const char *settingsName = "Baylark.conf";

// The names beside the file for what cannot stay in its place: "Baylark.conf.unreadable", then
// ".unreadable.2"...; a later one takes the first that holds no folder (AsideSlot::replaceFile).
AsideNames asideNames(const std::string &file) {
  return [file](int n) {
    return file + ".unreadable" + (n == 1 ? std::string() : "." + std::to_string(n));
  };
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

// Hands a notice to the user, once.
using Tell = std::function<void(Prefs::Notice)>;

// What stands at the settings file's name, sorted by the one rule that every read, every
// keeping aside and every write follows: our settings are a regular file of ours, or a link to
// one (a file named Baylark.conf, of this user, that reads as settings), written where it
// lies; anything else (a link to another file, a folder, a FIFO, a file far too big) is kept
// aside, never moved or written through a link, and a regular file takes its place.
struct StoredSettings {
  enum class Kind { missing, ours, foreign, unreachable };
  Kind kind = Kind::missing;
  std::string writePath; // missing, ours: where a write goes (the target of a link to ours)
  std::shared_ptr<const std::string> text; // ours: what it holds
  std::optional<FileStamp> stamp;          // ours, a regular file: the file as read
  int mode = 0600;                         // ours: kept by a write
  int error = 0;                           // unreachable: why no write can go there
};

// The text read last, and the file it was read from: a regular file still stamped the same (the
// same inode, size and modification time) is not read again.
struct KnownText {
  std::optional<FileStamp> stamp;
  std::shared_ptr<const std::string> text;
};

StoredSettings look(const KnownText &known) {
  const std::string file = Prefs::filePath();
  StoredSettings stored;
  struct stat facts {};
  if (::lstat(file.c_str(), &facts) != 0) {
    stored.error = errno;
    stored.kind =
        errno == ENOENT ? StoredSettings::Kind::missing : StoredSettings::Kind::unreachable;
    stored.writePath = errno == ENOENT ? file : "";
    return stored;
  }
  if (!S_ISREG(facts.st_mode) && !S_ISLNK(facts.st_mode)) {
    stored.kind = StoredSettings::Kind::foreign;
    return stored;
  }
  const bool link = S_ISLNK(facts.st_mode);
  if (!link && known.stamp && known.text && fileStampAt(file) == known.stamp) {
    stored.kind = StoredSettings::Kind::ours;
    stored.writePath = file;
    stored.text = known.text;
    stored.stamp = known.stamp;
    stored.mode = static_cast<int>(facts.st_mode & 0777);
    return stored;
  }
  int error = 0;
  FileStamp read;
  auto text = readWholeFile(file, &error, settingsReadLimit,
                            link ? FinalLink::follow : FinalLink::refuse, &read);
  if (link) {
    const auto target = realPath(file);
    struct stat targetFacts {};
    const bool ours = text && target && lastPathComponent(*target) == settingsName &&
                      ::stat(target->c_str(), &targetFacts) == 0 &&
                      targetFacts.st_uid == ::geteuid() && isPlainIni(*text);
    if (!ours) {
      stored.kind = StoredSettings::Kind::foreign;
      return stored;
    }
    stored.writePath = *target;
    facts = targetFacts;
  } else if (!text) {
    // Far too big, or another user's that we cannot read (left by a run as root): kept aside.
    stored.kind = error == EFBIG || error == EACCES ? StoredSettings::Kind::foreign
                                                    : StoredSettings::Kind::unreachable;
    stored.error = error;
    return stored;
  } else {
    stored.writePath = file;
    stored.stamp = read;
  }
  stored.kind = StoredSettings::Kind::ours;
  stored.text = std::make_shared<const std::string>(std::move(*text));
  stored.mode = static_cast<int>(facts.st_mode & 0777);
  return stored;
}

// A copy of a text that could not be used as it stands, once: a copy of the same text kept
// before is not made again, and the user is told only of a new one.
// `kept` gets the copy's name.
int keepCopyOnce(const std::string &text, const Tell &tell, std::string *kept = nullptr) {
  const AsideNames names = asideNames(Prefs::filePath());
  for (int n = 1; n < 1000; ++n) {
    const std::string name = names(n);
    if (!pathExists(name))
      break;
    if (readWholeFile(name, nullptr, defaultReadLimit) == text) {
      if (kept)
        *kept = name;
      return 0;
    }
  }
  std::string made;
  const int error = keepCopy(text, names, &made, AsideSlot::replaceFile);
  if (!error)
    tell({Prefs::Notice::Kind::keptAside, made, {}, {}});
  if (kept)
    *kept = made;
  return error;
}

// The salvaged settings as a text the next read takes whole: never above the read limit, so
// that settling never comes round again (the last exclusions go first, should it come to that;
// `dropped` counts them).
std::string fittingText(QVariantMap &salvaged, size_t &dropped) {
  std::string text = settingsText::write(salvaged).toStdString();
  QStringList exclusions = salvaged.value(QStringLiteral("exclusions")).toStringList();
  const qsizetype salvagedCount = exclusions.size();
  while (text.size() > settingsReadLimit && !exclusions.isEmpty()) {
    exclusions.resize(exclusions.size() * 9 / 10);
    salvaged.insert(QStringLiteral("exclusions"), exclusions);
    text = settingsText::write(salvaged).toStdString();
  }
  dropped += static_cast<size_t>(salvagedCount - exclusions.size());
  return text;
}

// The most of a file too big for the settings that is read for what it holds.
constexpr size_t salvageReadLimit = 8 * settingsReadLimit;

// What a settings text too big to read whole still holds of the keys salvage() takes, read
// piece by piece: section headers and the lines of those keys, without the comments and other
// keys around them, at most about the read limit. An exclusions line that does not fit is cut
// after its last whole path; `dropped` counts the paths after it. Lines end as QSettings reads
// them: not inside quotes nor after a "\".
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
  size_t dropped() const { return dropped_; }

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
    if (overflowed_) {
      if (plain && c == ',')
        ++dropped_;
      return;
    }
    if (plain && c == ',')
      lastSeparator_ = text_.size();
    text_ += c;
    if (text_.size() <= budget)
      return;
    // The path under way and every one after it stay out: the line ends at the last separator,
    // or goes whole when a single path is longer than the limit.
    overflowed_ = true;
    ++dropped_;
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
  size_t dropped_ = 0;
};

// Settles what stands at the name and is not our settings: a link's regular target is copied
// aside and the link replaced by a regular file; anything else (a folder, a FIFO, a file far
// too big, a link to what cannot be copied) is set aside whole and a regular file takes its
// place. The new file holds what could be salvaged; the user is told of exclusions that did not
// fit. A failure changes nothing, and the salvaged settings still apply. The salvaged settings;
// `error` gets why it could not settle.
QVariantMap settleForeign(int &error, const Tell &tell) {
  const std::string file = Prefs::filePath();
  SalvagedLines lines;
  readFileInPieces(file, salvageReadLimit, FinalLink::follow, [&lines](std::string_view piece) {
    lines.take(piece);
    return true;
  });
  size_t dropped = lines.dropped();
  QVariantMap salvaged = salvage(lines.end());
  const std::string text = fittingText(salvaged, dropped);
  std::string kept;
  // What did not fit is only in what was kept: the user is told where.
  const auto tellDropped = [&] {
    if (!error && dropped > 0)
      tell({Prefs::Notice::Kind::droppedExclusions, kept, {}, {}, dropped});
  };
  struct stat facts {};
  const bool link = ::lstat(file.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode);
  if (const auto target =
          link ? readWholeFile(file, nullptr, defaultReadLimit, FinalLink::follow) : std::nullopt) {
    error = keepCopyOnce(*target, tell, &kept);
    if (!error)
      error = writeFileAtomically(file, text, 0600); // replaces the link, never its target
    tellDropped();
    return salvaged;
  }
  error = replaceKeepingAside(file, text, asideNames(file), &kept, 0600, AsideSlot::replaceFile);
  if (!error && !kept.empty())
    tell({Prefs::Notice::Kind::keptAside, kept, {}, {}});
  tellDropped();
  return salvaged;
}

// The values of the file as last parsed, the bytes they were parsed from and the file they were
// read from.
struct ParsedSettings {
  std::mutex lock;
  KnownText known;
  std::shared_ptr<const QVariantMap> values = std::make_shared<const QVariantMap>();
  bool plain = true;
};

ParsedSettings &parsedSettings() {
  static ParsedSettings parsed;
  return parsed;
}

struct Settings {
  std::shared_ptr<const QVariantMap> values;
  std::string writePath; // empty: no write can be stored, for `error`
  int error = 0;
  int mode = 0600;
  // What the file holds: its comments are carried through a write.
  std::shared_ptr<const std::string> text = std::make_shared<const std::string>();
  bool damaged = false; // a copy of `text` is kept aside before a write
};

// The file is checked before it is read: only a regular file of at most settingsReadLimit bytes
// (or a link to our settings), opened without blocking, is read; anything else is settled at
// once and the salvaged settings apply. A file stamped as when it was last read is not read
// again, and a text is parsed again only when its bytes changed, so a caller on every progress
// tick costs one lstat.
Settings currentSettings(const Tell &tell) {
  ParsedSettings &parsed = parsedSettings();
  KnownText known;
  {
    std::lock_guard guard(parsed.lock);
    known = parsed.known;
  }
  StoredSettings stored = look(known);
  if (stored.kind == StoredSettings::Kind::foreign) {
    int error = 0;
    QVariantMap salvaged = settleForeign(error, tell);
    if (error) {
      Settings unsettled;
      unsettled.values = std::make_shared<const QVariantMap>(std::move(salvaged));
      unsettled.error = error;
      return unsettled;
    }
    stored = look(known);
  }
  if (stored.kind != StoredSettings::Kind::ours) {
    Settings none;
    none.values = std::make_shared<const QVariantMap>();
    none.writePath = stored.writePath;
    none.error = stored.writePath.empty() ? (stored.error ? stored.error : EIO) : 0;
    return none;
  }
  std::lock_guard guard(parsed.lock);
  if (!parsed.known.text ||
      (parsed.known.text != stored.text && *parsed.known.text != *stored.text)) {
    const bool plain = isPlainIni(*stored.text);
    QVariantMap values = settingsText::parse(QByteArray::fromStdString(*stored.text));
    if (!plain)
      for (const auto &[key, value] : salvage(*stored.text).toStdMap())
        if (!values.contains(key))
          values.insert(key, value);
    parsed.values = std::make_shared<const QVariantMap>(std::move(values));
    parsed.plain = plain;
    parsed.known.text = stored.text;
  }
  parsed.known.stamp = stored.stamp;
  Settings settings;
  settings.values = parsed.values;
  settings.writePath = stored.writePath;
  settings.mode = stored.mode;
  settings.damaged = !parsed.plain;
  settings.text = parsed.known.text;
  return settings;
}

} // namespace

struct Prefs::Followed {
  std::mutex lock;
  std::shared_ptr<const QVariantMap> seen; // what was last announced, or read by followFile
  std::unique_ptr<QFileSystemWatcher> watcher;
  // The checks' thread; the object waits for it before it goes.
  std::unique_ptr<QThreadPool> checks;
  bool checking = false; // a check is under way; another change only asks for one more
  bool again = false;
};

QVariant Prefs::load(const char *key) {
  return currentSettings([this](Notice notice) { tell(std::move(notice)); })
      .values->value(QString::fromLatin1(key));
}

int Prefs::store(const char *key, const QVariant &value) {
  return edit(key, [&value](const QVariant &) { return value; });
}

int Prefs::edit(const char *key, const std::function<QVariant(const QVariant &stored)> &change) {
  static std::mutex writer; // one read, change and write at a time
  std::lock_guard guard(writer);
  // And one across processes (a second instance in another session): the lock file beside the
  // settings is held from the read to the write, so neither writes over the other's change.
  // Without it (no folder can be made) the write still goes, as a lone process's would. Not
  // ".lock": that name is QSettings' own lock file, which waits for a file it cannot read and
  // may delete it under a holder.
  paths::makeFolders(parentFolder(filePath()));
  const StoredStateLock held(filePath() + ".flock");
  const Tell told = [this](Notice notice) { tell(std::move(notice)); };
  const Settings current = currentSettings(told);
  if (current.writePath.empty())
    return current.error;
  const QString name = QString::fromLatin1(key);
  // Compared as read back: INI keeps no types, so a Boolean written comes back as text.
  const QVariant before = current.values->value(name);
  QVariantMap values = *current.values;
  values.insert(name, change(before));
  const std::string text =
      settingsText::write(values, QByteArray::fromStdString(*current.text)).toStdString();
  // Never more than a read takes back: a longer list would be lost at the next read.
  if (text.size() > settingsReadLimit)
    return EFBIG;
  // Never written over before a copy of what it held is kept.
  if (current.damaged)
    if (const int error = keepCopyOnce(*current.text, told))
      return error;
  if (!paths::makeFolders(parentFolder(current.writePath)))
    return errno ? errno : EIO;
  if (const int error = writeFileAtomically(current.writePath, text, current.mode))
    return error;
  const auto after = currentSettings(told).values;
  {
    std::lock_guard seen(followed_->lock);
    followed_->seen = after;
  }
  if (after->value(name) != before)
    announce(name);
  return 0;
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

struct Prefs::Notices {
  std::mutex lock;
  std::vector<Notice> waiting;
  std::set<std::pair<std::string, std::string>> toldValues;
};

Prefs::Prefs(QObject *parent)
    : QObject(parent), notices_(std::make_unique<Notices>()),
      followed_(std::make_unique<Followed>()) {}

Prefs::~Prefs() {
  if (followed_->checks)
    followed_->checks->waitForDone();
}

void Prefs::followFile() {
  if (followed_->watcher)
    return;
  followed_->watcher = std::make_unique<QFileSystemWatcher>();
  followed_->checks = std::make_unique<QThreadPool>();
  followed_->checks->setMaxThreadCount(1);
  for (auto signal : {&QFileSystemWatcher::fileChanged, &QFileSystemWatcher::directoryChanged})
    connect(followed_->watcher.get(), signal, this, &Prefs::checkFile);
  const auto now = currentSettings([this](Notice notice) { tell(std::move(notice)); }).values;
  {
    std::lock_guard guard(followed_->lock);
    followed_->seen = now;
  }
  watchPaths();
}

void Prefs::watchPaths() {
  // The folder sees a file renamed into place, made or removed; the file sees a write in place.
  // The folder above (busy with other programs' files) is watched only until ours is made.
  QFileSystemWatcher &watcher = *followed_->watcher;
  const std::string file = filePath(), folder = parentFolder(file);
  const QString above = QString::fromStdString(parentFolder(folder));
  const bool folderMade = pathExists(folder);
  if (folderMade && watcher.directories().contains(above))
    watcher.removePath(above);
  for (const std::string &path : {parentFolder(folder), folder, file}) {
    const QString watched = QString::fromStdString(path);
    if ((watched != above || !folderMade) && !watcher.files().contains(watched) &&
        !watcher.directories().contains(watched) && pathExists(path))
      watcher.addPath(watched);
  }
}

void Prefs::checkFile() {
  watchPaths();
  if (followed_->checking) {
    followed_->again = true;
    return;
  }
  followed_->checking = true;
  followed_->checks->start([this] {
    auto now = currentSettings([this](Notice notice) { tell(std::move(notice)); }).values;
    QMetaObject::invokeMethod(
        this, [this, now = std::move(now)] { announceChanges(now); }, Qt::QueuedConnection);
  });
}

void Prefs::announceChanges(std::shared_ptr<const QVariantMap> now) {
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
  followed_->checking = false;
  if (std::exchange(followed_->again, false))
    checkFile();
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

namespace {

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

} // namespace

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
    const std::function<std::vector<std::string>(std::vector<std::string>)> &change) {
  return edit("exclusions", [&change](const QVariant &stored) {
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
