#pragma once
#include <QObject>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ModelEnv.h"
#include "ModelTypes.h"

namespace baylark {

// The appearance the user chose for the application.
enum class AppearanceChoice { system, light, dark };
inline constexpr std::array<AppearanceChoice, 3> allAppearanceChoiceCases{
    AppearanceChoice::system, AppearanceChoice::light, AppearanceChoice::dark};
std::string_view rawValue(AppearanceChoice choice);
std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw);

// The user's preferences in $XDG_CONFIG_HOME/Baylark/Baylark.conf, in QSettings' INI form (see
// SettingsText), read and written through the stored-state writer. Every read sees the file as
// it is now, but it is read again only when its stamp changed (inode, size or modification
// time) and parsed again only when its bytes changed. INI keeps no types: a switch
// reads as on for true, 1, yes and on, as off for false, 0, no and off (in any case), and as its
// default for anything else, which the user is told once.
// One rule for reading, keeping aside and writing: our settings are a regular file, or a link to
// a regular file of this user named Baylark.conf that reads as settings, which a write replaces
// where it lies (the link stays). Anything else at the name (a link to another file, a folder, a
// FIFO, a file above readLimit) is kept aside as Baylark.conf.unreadable (a copy of a link's
// target; the entry itself otherwise, never what a link points to) and a regular file takes its
// place. Of a damaged file, reads use what parses; a copy of it is kept before the first write
// replaces it. In both cases the exclusions and hasSeenWelcome are salvaged from what was kept
// (of a file too big, as many exclusions as the new file can hold, wherever their line lies; the
// user is told how many did not fit), and the user is told once where it went. Every setter returns
// 0 or the errno of a write that could not be stored (the file then holds what it held). The
// application makes one and hands it to the model (ModelEnv), the monitor and the window; every
// write through it that changes what the file holds emits changed(key), then the key's own signal
// where something follows that key. Reads and writes are safe from any thread; a signal of a write
// made off the main thread reaches receivers there queued. The file edited by another program
// notifies once followFile() was called: each key it changed is announced then. What a write stores
// is never more than readLimit, so whatever the application stores it reads back; a longer text is
// refused with EFBIG and the file keeps what it held. The comment lines
// (";" or "#") a user wrote, and the comments after a key's value, are carried through every
// write. A read, change and write holds the lock file beside the settings
// ("Baylark.conf.flock"): two processes changing them at once each keep the other's change.
// Baylark.conf.unreadable holds the last thing kept aside: a later one replaces it (a folder kept
// aside is never replaced: the next one then goes to ".unreadable.2").
class Prefs final : public QObject {
  Q_OBJECT
public:
  // What the user is to be told, once.
  struct Notice {
    enum class Kind { keptAside, unreadableValue, droppedExclusions };
    Kind kind = Kind::keptAside;
    std::string path; // keptAside, droppedExclusions: where the settings were kept
    std::string key;  // unreadableValue: the key and what it holds
    std::string value;
    size_t count = 0; // droppedExclusions: how many did not fit in the settings kept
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
  // 2001-01-01T00:00:00Z in seconds since 1970: the origin of the stored dates.
  static constexpr double referenceDate = 978307200;

  explicit Prefs(QObject *parent = nullptr);
  ~Prefs() override;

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
  // The folder an exclusion names: an absolute path as it is, "~", "~/…", "$HOME" and "$HOME/…"
  // under `home`; nothing for anything else (kept in the settings, shown as not applied).
  static std::optional<std::string> excludedFolder(const std::string &stored,
                                                   const std::string &home);
  int setExclusions(const std::vector<std::string> &paths);
  // Changes the list as stored now: `change` gets the list the file holds and gives the one to
  // store, under the lock every write takes, so that an edit made meanwhile (by hand, by another
  // window) is changed too, never written over. 0 or the errno.
  int changeExclusions(
      const std::function<std::vector<std::string>(std::vector<std::string>)> &change);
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

private:
  struct Notices;
  struct Followed;
  QVariant load(const char *key);
  int store(const char *key, const QVariant &value);
  // Reads the key's stored value, asks `edit` for the new one and writes it, under the writers'
  // lock.
  int edit(const char *key, const std::function<QVariant(const QVariant &stored)> &edit);
  bool readBoolean(const char *key, bool fallback);
  void tell(Notice notice);
  // Emits changed(key), then the key's own signal.
  void announce(const QString &key);
  // What the file holds now, announced key by key where it differs from what was last seen. The
  // file is read and parsed off the object's thread (a settings file near its read limit takes a
  // while), one check at a time; the changes are announced back on it.
  void checkFile();
  void announceChanges(std::shared_ptr<const QVariantMap> now);
  // The file, its folder and the folder above, each once it exists.
  void watchPaths();

  std::unique_ptr<Notices> notices_;
  std::unique_ptr<Followed> followed_;
};

} // namespace baylark
