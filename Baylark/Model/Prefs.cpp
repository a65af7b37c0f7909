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
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "EnumTable.h"
#include "IsoDate.h"
#include "JobInbox.h"
#include "SettingsFile.h"
#include "SettingsText.h"
#include "SettingsThread.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

constexpr EnumTable appearanceChoices(std::to_array<EnumCase<AppearanceChoice>>({
    {AppearanceChoice::system, "system"},
    {AppearanceChoice::light, "light"},
    {AppearanceChoice::dark, "dark"},
}));

static_assert(Prefs::readLimit == SettingsFile::readLimit);

// While a read finds the file being written, missing for a moment or out of reach, it is read
// again after this pause, until it reads otherwise: nothing else may come to read it (a writer
// that lets it go unchanged, a disk mounted again).
constexpr std::chrono::milliseconds recheckPause{500};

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

// Why the file at the settings' name cannot be used as they stand; nothing while it can.
std::optional<Prefs::Held> heldOf(const SettingsFile::Read &read) {
  if (read.usable())
    return std::nullopt;
  return Prefs::Held{*read.unusable, Prefs::filePath(), read.error, read.complete, read.link};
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

} // namespace

struct Prefs::Notices {
  std::mutex lock;
  std::vector<Notice> waiting;
  std::set<std::pair<std::string, std::string>> toldValues;
  std::optional<Held> held; // as this object last saw it, told once
  uint64_t heldRead = 0;    // the number of the read or write it came from
};

// Whether the object is still there, for a job given to the settings' thread with a pause: the
// thread may be another's, and outlive it.
struct Prefs::Life {
  std::mutex lock;
  bool alive = true;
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
  std::atomic<bool> offWindow = false; // handFileToSettingsThread was called
  Taken shown{std::make_shared<const QVariantMap>(), std::nullopt, false};
  uint64_t shownRead = 0; // the number of the read shown
  uint64_t readsBegun = 0;
  bool writeAsked = false;
  bool recheckAsked = false;
  // The last values with the changes made again on them: a kept change of a long list (sorted
  // at each change) is made once per read, not at every question the window asks.
  uint64_t changesMade = 0; // changes kept, taken back or written so far
  struct {
    std::shared_ptr<const QVariantMap> read;
    uint64_t changesMade = 0;
    std::shared_ptr<const QVariantMap> changed;
  } lastMadeOn;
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
  // thread takes what the file holds now: it never reads a value without its change. The number
  // of that read.
  uint64_t settle(const std::vector<Kept> &written, std::shared_ptr<const QVariantMap> values) {
    std::lock_guard guard(lock);
    std::erase_if(changes, [&](const Kept &kept) {
      return std::any_of(written.begin(), written.end(),
                         [&](const Kept &done) { return done.number == kept.number; });
    });
    ++changesMade;
    const uint64_t read = ++readsBegun;
    if (offWindow) {
      shown = {std::move(values), std::nullopt, true};
      shownRead = read;
    }
    return read;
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
  const SettingsFile::Read read = file_->read();
  const auto held = seeRead(read, begun);
  if (read.unsettled())
    recheckLater();
  // The changes kept while the file could not be used go in as soon as it reads whole.
  if (read.usable() && !read.writePath.empty())
    askWrite();
  return {unsaved_->madeOn(read.values), held, true};
}

void Prefs::recheckLater() {
  {
    std::lock_guard guard(unsaved_->lock);
    if (std::exchange(unsaved_->recheckAsked, true))
      return;
  }
  thread_->postAfter(recheckPause, [this, life = life_] {
    std::lock_guard alive(life->lock);
    if (!life->alive)
      return;
    {
      std::lock_guard guard(unsaved_->lock);
      unsaved_->recheckAsked = false;
    }
    take();
  });
}

std::optional<Prefs::Held> Prefs::seeRead(const SettingsFile::Read &read, uint64_t begun) {
  const auto held = heldOf(read);
  publish({read.values, held, true}, begun);
  see(held, begun);
  return held;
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
  thread_->post([this] {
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
  thread_->post([this] {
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
  thread_->post([this, change, name, after] {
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
  SettingsFile::Transaction transaction(*file_, currentLockWait());
  if (const int error = transaction.error())
    return error;
  std::vector<Unsaved::Kept> changes;
  {
    std::lock_guard guard(unsaved_->lock);
    changes = unsaved_->changes;
  }
  if (changes.empty())
    return 0;
  // Made on what the file holds right before it is replaced: a file changed or put in its place
  // since it was read (an editor's save by a rename) is read again, never written over.
  constexpr int rereadsAtMost = 20;
  for (int reread = 0;; ++reread) {
    const uint64_t begun = beginRead();
    const SettingsFile::Read current = transaction.read();
    seeRead(current, begun);
    // Kept in memory until the file can take them: it is never written over, nor made where it
    // is away for a moment.
    if (!current.usable() || reread == rereadsAtMost) {
      recheckLater();
      return 0;
    }
    QVariantMap values = *current.values;
    for (const Unsaved::Kept &kept : changes)
      values.insert(kept.key, kept.change(values.value(kept.key)));
    const QByteArray text = settingsText::write(values, QByteArray::fromStdString(*current.text));
    // Never more than a read takes back: a longer list would be lost at the next read.
    if (static_cast<size_t>(text.size()) > readLimit)
      return EFBIG;
    const int error = transaction.write(current, text.toStdString());
    if (error == ESTALE)
      continue;
    if (error)
      return error;
    const auto written = std::make_shared<const QVariantMap>(settingsText::parse(text));
    see(std::nullopt, unsaved_->settle(changes, written));
    break;
  }
  // The keys written were told when they were changed; any other change is still to tell.
  const auto now = unsaved_->madeOn(file_->read().values);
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
  SettingsFile::Transaction transaction(*file_, currentLockWait());
  if (const int error = transaction.error())
    return error;
  step("locked");
  // Looked at again under the lock: a file mended meanwhile is left as it is, and one that has
  // not settled is read again until it does.
  const uint64_t begun = beginRead();
  const SettingsFile::Read current = transaction.read();
  seeRead(current, begun);
  if (current.usable())
    return 0;
  if (current.unsettled())
    recheckLater();
  const auto before = unsaved_->madeOn(current.values);
  std::vector<Unsaved::Kept> changes;
  {
    std::lock_guard guard(unsaved_->lock);
    changes = unsaved_->changes;
  }
  // Every key that was read of it and honoured until now goes on: the exclusions above all.
  const QByteArray text = settingsText::write(unsaved_->freshOn(*current.values));
  if (static_cast<size_t>(text.size()) > readLimit)
    return EFBIG;
  std::string aside;
  if (const int error = transaction.setAside(current, text.toStdString(), &aside, step))
    return error;
  const auto written = std::make_shared<const QVariantMap>(settingsText::parse(text));
  const uint64_t settled = unsaved_->settle(changes, written);
  if (kept)
    *kept = aside;
  started = freshStartOf(*written);
  tell({Notice::Kind::setAside, aside, {}, {}, 0, {}, started});
  see(std::nullopt, settled);
  const auto after = unsaved_->madeOn(written);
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

std::vector<std::string> Prefs::keptKeys() {
  std::lock_guard guard(unsaved_->lock);
  std::vector<std::string> keys;
  for (const Unsaved::Kept &kept : unsaved_->changes)
    if (std::find(keys.begin(), keys.end(), kept.key.toStdString()) == keys.end())
      keys.push_back(kept.key.toStdString());
  return keys;
}

Prefs::FreshStart Prefs::freshStart() { return freshStartOf(*take().values); }

Prefs::ExclusionsRead Prefs::exclusionsRead() {
  const Taken read = take();
  return {readStringList(read.values->value(QStringLiteral("exclusions"))),
          read.done && (!read.held || read.held->complete)};
}

void Prefs::handFileToSettingsThread() {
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

void Prefs::see(const std::optional<Held> &held, uint64_t read) {
  {
    std::lock_guard guard(notices_->lock);
    // A read begun before the last one seen (one that ended later, on another thread) tells
    // nothing: the file it read is no longer there, and the user was told of what is.
    if (read < notices_->heldRead)
      return;
    notices_->heldRead = read;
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

Prefs::Prefs(QObject *parent) : Prefs(std::make_shared<SettingsThread>(), parent) {}

Prefs::Prefs(std::shared_ptr<SettingsThread> thread, QObject *parent)
    : QObject(parent), posted_(std::make_unique<JobInbox>()), notices_(std::make_unique<Notices>()),
      followed_(std::make_unique<Followed>()), unsaved_(std::make_unique<Unsaved>()),
      life_(std::make_shared<Life>()),
      file_(std::make_unique<SettingsFile>(filePath(), thread->clock())),
      thread_(std::move(thread)) {}

Prefs::~Prefs() {
  {
    std::lock_guard alive(life_->lock);
    life_->alive = false;
  }
  thread_->waitForDone();
  // Once more as the settings go: the changes kept while the file could not be used, if it
  // reads whole now.
  if (unsaved_->keepsChanges())
    writeUnsaved();
}

void Prefs::end() {
  thread_->end();
  // From now on the caller's thread reads and writes the file itself: no thread is left to.
  unsaved_->offWindow = false;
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
  // Told on the object's thread, where its receivers live, through the settings' own queue: a
  // signal sent from another thread would cross in Qt's event queue, whose locks the race
  // detector cannot see.
  if (QThread::currentThread() != thread()) {
    onObjectThread([this, key] { announce(key); });
    return;
  }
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
