#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ModelEnv.h"
#include "ModelTypes.h"
#include "SettingsFile.h"

namespace baylark {

class JobInbox;
class SettingsThread;

// The appearance the user chose for the application.
enum class AppearanceChoice { system, light, dark };
inline constexpr std::array<AppearanceChoice, 3> allAppearanceChoiceCases{
    AppearanceChoice::system, AppearanceChoice::light, AppearanceChoice::dark};
std::string_view rawValue(AppearanceChoice choice);
std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw);

// The user's preferences in $XDG_CONFIG_HOME/Baylark/Baylark.conf, in QSettings' INI form (see
// SettingsText): typed values over what SettingsFile reads of the file and writes to it, the
// changes not yet in the file, and what the user is to be told. Every read sees the file as it is
// now (SettingsFile reads it again only when what stands at the name changed). INI keeps no
// types: a switch reads as on for true, 1, yes and on, as off for false, 0, no and off (in any
// case), and as its default for anything else, which the user is told once.
// What stands at the name is SettingsFile's to say. A file that cannot be used as it stands (too
// big, lines that are not settings, a folder, a FIFO, a link to another file, one we may not
// read) is never moved, replaced or written by the application: what can be read of it is read.
// Nor is anything written while a read finds the file being written, missing a moment after it
// stood there (an editor's save, a checkout, a sync tool's replace, GNU Stow taking its link away
// and making it again), or out of reach behind a link that leads nowhere: the file is read again
// after a pause until it reads otherwise, with nothing else to ask for it, so that the removals
// run again once it reads whole. Meanwhile every change is kept in memory and read back, and
// written once the file reads whole again, made again on what it holds then (as soon as a read
// sees it so, once more at the application's quit, end(), and as the object goes); a file missing
// for SettingsFile::missingLimit counts as gone, and the changes go into a new file of the
// defaults. Kept changes are lost if the application quits before then (keptKeys()). The user is
// told once where the file is and why it cannot be used (held()), and while it cannot,
// exclusionsRead() says the exclusions may not all be known and no removal runs. Only the user's
// word sets a file aside (setAsideAndStartAfresh): under a new name each time, never over an
// earlier one, and a fresh file takes its place, holding every key read of it and the changes made
// since; never a file being written, missing for a moment or out of reach.
//
// Every setter returns 0 or the errno of a write that could not be stored (the file then holds
// what it held): EWOULDBLOCK when the writers' lock (SettingsFile::Transaction: this process's
// writers and "Baylark.conf.flock" beside the file) stayed taken past lockWait. The application
// makes one and hands it to the model (ModelEnv), the monitor and the window; once it calls
// handFileToSettingsThread, the object's thread (the window's) never reads the file nor waits for
// that lock: it takes the last read, made on the settings' own thread where its writes are made,
// and readDone says when one is done. Every change of what a read gives emits changed(key), then
// the key's own signal where something follows that key, always on the object's thread (a change
// made or read on another thread is told there through the settings' own queue). Reads and writes
// are safe from any thread. The file edited by another program is told of once followFile() was
// called. What a write stores is never more than readLimit, so whatever the application stores
// it reads back; a longer text is refused with EFBIG. The comment lines (";" or "#") a user
// wrote, and the comments after a key's value, are carried through every write.
class Prefs final : public QObject {
  Q_OBJECT
public:
  // Why the file at the settings' name cannot be used as they stand (SettingsFile's states of
  // the file but the two usable ones).
  using Unusable = SettingsFile::Unusable;
  struct Held {
    Unusable why = Unusable::notSettings;
    std::string path;      // the file at the settings' name
    int error = 0;         // unreadable: why
    bool complete = false; // every exclusion it holds was read (a link to another file)
    std::string link{};    // danglingLink (or missing behind a link of ours): the link
    bool operator==(const Held &) const = default;
  };

  // What a fresh file in the settings' place starts with: what was read of the one set aside
  // (its keys of [General]) with the changes made since.
  struct FreshStart {
    size_t exclusions = 0;
    size_t otherSettings = 0;
    bool operator==(const FreshStart &) const = default;
  };

  // What the user is to be told, once.
  struct Notice {
    enum class Kind {
      held,            // the file cannot be used as it stands (`held`)
      unreadableValue, // `key` holds `value`, which is not on or off
      unsaved,         // a change of `key` made on the window's thread was refused (`error`)
      setAside,        // the file was set aside as `path`, on the user's word
    };
    Kind kind = Kind::held;
    std::string path;
    std::string key;
    std::string value;
    int error = 0;
    Held held{};
    FreshStart fresh{}; // setAside: what the fresh file holds
  };

  // One remembered scan.
  struct LastScan {
    std::string path;
    std::string name;
    double date = 0; // seconds since 1970 (UTC); stored as seconds since 2001-01-01
    uint64_t bytes = 0;
    uint64_t files = 0;
    uint64_t reclaimable = 0;
    bool operator==(const LastScan &) const = default;
  };

  static constexpr int maxLastScans = 8;
  // The longest settings file read, and so the longest written: far above a list of 10,000
  // exclusions; a bigger file would cost seconds on every read.
  static constexpr size_t readLimit = size_t(8) << 20;
  static constexpr int maxWatchedPaths = 30;
  // How long a change waits for the settings' lock, held by another process or thread, before
  // it is refused with EWOULDBLOCK.
  static constexpr std::chrono::milliseconds lockWait{3000};
  // 2001-01-01T00:00:00Z in seconds since 1970: the origin of the stored dates.
  static constexpr double referenceDate = 978307200;

  // The reads and writes the window's thread hands off go to `thread`, whose maker ends it, and
  // the file is read by its clock; without one, to a thread of its own, by the system's clock.
  explicit Prefs(QObject *parent = nullptr);
  explicit Prefs(std::shared_ptr<SettingsThread> thread, QObject *parent = nullptr);
  ~Prefs() override;
  // The application's quit: waits for what its thread does (a write waits for the lock at most
  // lockWait), ends that thread and writes the changes kept in memory, where the file takes
  // them. From then on every read and write is made on the caller's thread.
  void end();

  static std::string filePath();

  // The decoded list; empty when the key is missing or anything in it does not decode.
  std::vector<LastScan> lastScans();
  // Stores at most the first eight, in order.
  int setLastScans(const std::vector<LastScan> &scans);
  // The stored Boolean; on when the key is missing or holds anything else.
  bool playSounds();
  int setPlaySounds(bool play);
  // The stored word of the scan at launch: "off" when missing.
  std::string scanAtLaunch();
  int setScanAtLaunch(const std::string &choice);
  // Whether the system tray shows the application's icon; on when missing.
  bool showMenuBarItem();
  int setShowMenuBarItem(bool shown);
  // "home" or "startup" (exact) give their target; "off", a missing key and anything else none.
  std::optional<ScanTarget> scanAtLaunchTarget(const ModelEnv &env);
  // Stores at most the first thirty.
  int setWatchedPaths(const std::vector<std::string> &paths);
  // The stored list; empty when missing or not a list of strings.
  std::vector<std::string> watchedPaths();
  // The user's folders never to scan or free, as stored (not yet normalised).
  std::vector<std::string> exclusions();
  // The same with whether they are all of them: not while the file cannot be read whole.
  struct ExclusionsRead {
    std::vector<std::string> stored;
    bool complete = true;
  };
  ExclusionsRead exclusionsRead();
  // The folder an exclusion names: an absolute path as it is, "~", "~/…", "$HOME" and "$HOME/…"
  // under `home`; nothing for anything else (kept in the settings, shown as not applied).
  static std::optional<std::string> excludedFolder(const std::string &stored,
                                                   const std::string &home);
  int setExclusions(const std::vector<std::string> &paths);
  // Changes the list as stored now: `change` gets the list the file holds and gives the one to
  // store, under the lock every write takes, so that an edit made meanwhile (by hand, by another
  // window) is changed too, never written over. 0 or the errno.
  // `change` is kept (while the file cannot be used, until it is written) and made again on every
  // read: it owns what it needs.
  int changeExclusions(std::function<std::vector<std::string>(std::vector<std::string>)> change);
  // What was stored; an unknown word reads as system.
  AppearanceChoice appearance();
  int setAppearance(AppearanceChoice choice);
  // Whether the welcome screen was passed; false when missing.
  bool hasSeenWelcome();
  int setHasSeenWelcome(bool seen);
  // The notifications' master switch; off when missing.
  bool notificationsEnabled();
  int setNotificationsEnabled(bool enabled);
  // When each notification identifier was last posted (seconds since 1970). Empty when missing
  // or when any entry is not a date; stored whole as a compact JSON object of ISO 8601 dates.
  std::map<std::string, int64_t> notificationsSent();
  int setNotificationsSent(const std::map<std::string, int64_t> &sent);

  // The stored form of the recent scans: a compact JSON array, keys in field order, dates in
  // seconds since 2001-01-01. Decoding needs all six keys of every entry (others are ignored);
  // one bad entry fails the whole list.
  static std::string encodeLastScans(const std::vector<LastScan> &scans);
  static std::optional<std::vector<LastScan>> decodeLastScans(const std::string &json);

  // What the user has not been told yet, oldest first; taking it empties the list.
  // noticesWaiting says when there is some.
  std::vector<Notice> takeNotices();

  // Why the file at the settings' name cannot be used as it stands; nothing while it can. As
  // every read: the last read done, on the window's thread once it handed the file off
  // (heldChanged follows it).
  std::optional<Held> held();
  // The keys of the changes made and not yet in the file: kept in memory while it cannot take
  // them (held, or away for a moment), and lost if the application quits first.
  std::vector<std::string> keptKeys();
  // What a fresh file would hold if the file were set aside now, from the last read.
  FreshStart freshStart();
  // On the user's word, when the file cannot be used as it stands: it is set aside and a fresh
  // file takes its place (SettingsFile::Transaction::setAside), holding what was read of it (its
  // keys of [General]: the exclusions, the welcome passed...) with the changes kept in memory
  // made again on them. A file that reads whole again meanwhile is left as it is; a file missing
  // behind a link that leads nowhere is not set aside (ENOENT), nor one being written or missing
  // for a moment (EBUSY: it is read again until it settles), and the fresh file never replaces
  // one saved at the name meanwhile (ESTALE). 0 or the errno (EWOULDBLOCK: the lock stayed
  // taken); `kept` gets the new name, empty when nothing was set aside, and `fresh` what the
  // fresh file holds. Off the window's thread.
  int setAsideAndStartAfresh(std::string *kept = nullptr, FreshStart *fresh = nullptr);

  // From now on the object's thread (the window's) never reads the file: the first read starts
  // on the settings' own thread, and every read there gives what the last one done gave (before
  // the first, the defaults, and the exclusions not all known). A setter called there returns at
  // once: its value reads back at once, the write is made on the settings' thread, and a write
  // refused is told (Notice::Kind::unsaved) and read back as before. Calling it again changes
  // nothing.
  void handFileToSettingsThread();
  // Whether a read of the file is done: always, until handFileToSettingsThread was called; from
  // then on once the first read on the settings' thread is done.
  bool readYet();
  // `job` now when readYet(), else once the first read is done, on `context`'s thread.
  void whenRead(QObject *context, std::function<void()> job);
  // How long a change waits for the lock (lockWait unless a test says otherwise).
  void setLockWait(std::chrono::milliseconds wait);
  // Called at each step of setAsideAndStartAfresh ("locked", "keptAside", "written"), for a test
  // to end the process there.
  void onAfreshStep(std::function<void(std::string_view step)> step);

  // From now on a change of the file made by another program (an editor, a second instance)
  // is announced as the application's own writes are, key by key, when the file or its folder
  // changes. Main thread; calling it again changes nothing.
  void followFile();

signals:
  void changed(const QString &key);
  // The keys something follows: the home screen's last scan, the theme, the tray icon, the
  // welcome.
  void lastScansChanged();
  void appearanceChanged();
  void showMenuBarItemChanged();
  void hasSeenWelcomeChanged();
  // takeNotices has something to tell.
  void noticesWaiting();
  // What held() or exclusionsRead().complete gives changed (on the window's thread also once the
  // first read is done).
  void heldChanged();
  // A read on the settings' thread is done, and what it gives is what the object's thread reads.
  void readDone();

private:
  struct Notices;
  struct Followed;
  struct Unsaved;
  struct Life;
  using Change = std::function<QVariant(const QVariant &stored)>;
  // One read as a thread takes it: the file's values and why it cannot be used as it stands.
  struct Taken {
    std::shared_ptr<const QVariantMap> values;
    std::optional<Held> held;
    bool done = true; // false: nothing read yet (the window's thread before the first read)
  };
  // The window's thread (once handFileToSettingsThread was called) takes the last read done, and
  // never touches the file; every other thread reads the file now (again only once its stamps
  // changed), hands the read to the window's thread when it is newer than the one it has, and
  // has the kept changes written once it reads whole.
  Taken take();
  bool onWindowThread() const;
  // The read numbered `begun` (beginRead), handed to the window's thread unless it has a newer
  // one; the window is told of what changed.
  void publish(const Taken &read, uint64_t begun);
  // What the read numbered `begun` found, whoever made it (a read, a write, a set-aside): handed
  // to the window's thread (publish), then told once (see); why it cannot be used, if so.
  std::optional<Held> seeRead(const SettingsFile::Read &read, uint64_t begun);
  uint64_t beginRead();
  // A read on the settings' own thread, whose end the object's thread announces (readDone); one
  // at a time, a change meanwhile asking for one more. Object's thread.
  void askRead();
  // The kept changes written on the settings' own thread (a read saw the file whole).
  void askWrite();
  // The file read again on the settings' own thread after a pause: one found being written,
  // missing for a moment or out of reach may come to read whole with nothing else to tell.
  void recheckLater();
  // `job` on the object's thread, from any thread.
  void onObjectThread(std::function<void()> job);
  // What a read gives now: the file's values, the changes not yet in it made again on them.
  std::shared_ptr<const QVariantMap> values();
  QVariant load(const char *key);
  int store(const char *key, const QVariant &value);
  // Adds the change to those a read makes on the file's values, then writes every change not
  // yet in the file. A write refused takes this change back. 0 or the errno.
  int edit(const char *key, const Change &change);
  // The wait setLockWait set.
  std::chrono::milliseconds currentLockWait() const;
  // The change, visible to every read at once: its number.
  uint64_t keep(const QString &key, Change change);
  // Takes a change back (refused): announced when a read then gives another value.
  void takeBack(uint64_t change);
  // Writes the changes not yet in the file in one transaction (waiting lockWait at most for its
  // lock), and forgets those written. While the file cannot be used they stay in memory: 0.
  int writeUnsaved();
  // setAsideAndStartAfresh in one transaction; `started` gets what the fresh file holds,
  // `changedKeys` the keys a read now gives otherwise.
  int startAfresh(std::string *kept, FreshStart &started, std::set<QString> &changedKeys);
  bool readBoolean(const char *key, bool fallback);
  void tell(Notice notice);
  // Tells once of a file that cannot be used, and follows the change for heldChanged, as read
  // by the read (or write) numbered `read` unless a later one was seen.
  void see(const std::optional<Held> &held, uint64_t read);
  // Emits changed(key), then the key's own signal.
  void announce(const QString &key);
  // What the file holds now, announced key by key where it differs from what was last seen. The
  // file is read and parsed off the object's thread (a settings file near its read limit takes a
  // while), one check at a time; the changes are announced back on it.
  void checkFile();
  // `now` (on the window's thread, what it reads now) announced where it differs from what was
  // last seen.
  void announceChanges(std::shared_ptr<const QVariantMap> now);
  // The file, its folder and the folder above, each once it exists.
  void watchPaths();

  std::unique_ptr<JobInbox> posted_; // before unsaved_: the settings' thread posts until it ends
  std::unique_ptr<Notices> notices_;
  std::unique_ptr<Followed> followed_;
  std::unique_ptr<Unsaved> unsaved_;
  std::shared_ptr<Life> life_;
  std::unique_ptr<SettingsFile> file_;
  std::shared_ptr<SettingsThread> thread_;
};

} // namespace baylark
