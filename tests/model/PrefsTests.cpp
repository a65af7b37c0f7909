#include <QSettings>
#include <QThread>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "LoginItem.h"
#include "Prefs.h"
#include "SettingsFile.h"
#include "SettingsText.h"
#include "SettingsThread.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/AsNobody.h"
#include "support/FakeModelEnv.h"
#include "support/HeldSettingsClock.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"
#include "support/WaitUntil.h"

using namespace baylark;
using LastScan = Prefs::LastScan;

namespace {

class PrefsTest : public ::testing::Test {
protected:
  void SetUp() override {
    bltest::removeTree(paths::xdgConfigHome());
    bltest::makeDirs(paths::xdgConfigHome());
  }
  static QSettings settings() {
    return QSettings(QString::fromStdString(Prefs::filePath()), QSettings::IniFormat);
  }
  static void put(const char *key, const QVariant &value) { settings().setValue(key, value); }
  // The value the file holds now, for a wait on a write of another thread: QSettings reads a path
  // again only when its size or time (to the millisecond) changed, and a rename in the moment of
  // its read leaves it holding the file before with the stamps of the file after.
  static QString storedNow(const char *key) {
    return settingsText::parse(QByteArray::fromStdString(bltest::readFile(Prefs::filePath())))
        .value(QString::fromLatin1(key))
        .toString();
  }

  Prefs prefs;
};

LastScan scan(int i) {
  return {
      "/scan/" + std::to_string(i), "scan " + std::to_string(i), 1.7e9 + i, 1000u + i, 10u + i, 5u};
}

} // namespace

// Two processes of one user (two graphical sessions: one instance per session) adding exclusions
// at once: each change is made to the list as the other left it, and every addition is kept.
TEST_F(PrefsTest, TwoProcessesAddingExclusionsAtOnceKeepEveryAddition) {
  bltest::TempDir dir;
  const std::string go = dir / "go";
  constexpr int each = 150;
  // The fake home and XDG folders of this test process.
  const std::vector<std::string> environment = bltest::environmentWith({});
  std::vector<std::unique_ptr<bltest::TestProcess>> writers;
  for (const char *name : {"first", "second"})
    writers.push_back(std::make_unique<bltest::TestProcess>(
        std::vector<std::string>{BL_PREFS_WRITER, name, std::to_string(each), go,
                                 dir / (std::string(name) + ".result")},
        environment));
  bltest::writeFile(go, "");
  // However slow the machine, the writers' ends are awaited.
  for (const auto &writer : writers)
    writer->waitForEnd();
  std::set<std::string> wanted;
  for (const char *name : {"first", "second"}) {
    EXPECT_EQ(bltest::readFile(dir / (std::string(name) + ".result")), "0") << name;
    for (int i = 0; i < each; ++i)
      wanted.insert("/excluded/" + std::string(name) + "/" + std::to_string(i));
  }
  const std::vector<std::string> stored = prefs.exclusions();
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), wanted);
  EXPECT_EQ(stored.size(), wanted.size()) << "each once";
}

TEST_F(PrefsTest, FileLivesInTheConfigFolder) {
  EXPECT_EQ(Prefs::filePath(), paths::xdgConfigHome() + "/Baylark/Baylark.conf");
  prefs.setHasSeenWelcome(true);
  EXPECT_TRUE(pathExists(Prefs::filePath()));
}

TEST_F(PrefsTest, RecentScansKeepTheFirstEight) {
  for (int count : {0, 1, 8, 9, 12}) {
    std::vector<LastScan> scans;
    for (int i = 0; i < count; ++i)
      scans.push_back(scan(i));
    prefs.setLastScans(scans);
    const auto stored = prefs.lastScans();
    scans.resize(std::min(count, 8));
    EXPECT_EQ(stored, scans) << count;
  }
}

TEST_F(PrefsTest, RecentScansAreCompactJsonDataWithDatesSince2001) {
  prefs.setLastScans({{"/home/ada", "ada", Prefs::referenceDate + 1.5, 7, 8, 9}});
  const QVariant raw = settings().value("lastScans");
  ASSERT_EQ(raw.typeId(), QMetaType::QByteArray) << "stored as data, not as a string";
  EXPECT_EQ(
      raw.toByteArray().toStdString(),
      R"([{"path":"/home/ada","name":"ada","date":1.5,"bytes":7,"files":8,"reclaimable":9}])");
}

TEST_F(PrefsTest, RecentScansDecoding) {
  struct Case {
    const char *name;
    QVariant stored;
    std::vector<LastScan> expected;
  };
  const LastScan zero{"/a", "A", Prefs::referenceDate, 1, 2, 3};
  const std::vector<Case> cases = {
      {"missing", QVariant(), {}},
      {"date 0 is 2001-01-01T00:00:00Z",
       QByteArray(R"([{"path":"/a","name":"A","date":0,"bytes":1,"files":2,"reclaimable":3}])"),
       {zero}},
      {"unknown keys are ignored",
       QByteArray(R"([{"path":"/a","extra":true,"name":"A","date":0,"bytes":1,"files":2,)"
                  R"("reclaimable":3}])"),
       {zero}},
      {"an entry without reclaimable empties the list",
       QByteArray(R"([{"path":"/a","name":"A","date":0,"bytes":1,"files":2,"reclaimable":3},)"
                  R"({"path":"/b","name":"B","date":0,"bytes":1,"files":2}])"),
       {}},
      {"a negative count",
       QByteArray(R"([{"path":"/a","name":"A","date":0,"bytes":-1,"files":2,)"
                  R"("reclaimable":3}])"),
       {}},
      {"a string instead of data",
       QString(R"([{"path":"/a","name":"A","date":0,"bytes":1,"files":2,"reclaimable":3}])"),
       {}},
      {"not JSON", QByteArray("\xff\xfe garbage"), {}},
      {"an object, not a list", QByteArray(R"({"path":"/a"})"), {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    settings().remove("lastScans");
    if (c.stored.isValid())
      put("lastScans", c.stored);
    EXPECT_EQ(prefs.lastScans(), c.expected);
  }
  // 1 January 2001 00:00:00 UTC.
  EXPECT_EQ(Prefs::referenceDate, 978307200);
}

TEST_F(PrefsTest, PlaySounds) {
  EXPECT_TRUE(prefs.playSounds()) << "missing";
  put("playSounds", false);
  EXPECT_FALSE(prefs.playSounds());
  put("playSounds", true);
  EXPECT_TRUE(prefs.playSounds());
  put("playSounds", QString("loud"));
  EXPECT_TRUE(prefs.playSounds()) << "a text";
  put("playSounds", QString("false"));
  EXPECT_FALSE(prefs.playSounds()) << "INI gives Booleans back as text";
}

TEST_F(PrefsTest, ScanAtLaunch) {
  bltest::FakeModelEnv fakes;
  fakes.volumes->startup = "/srv";
  fakes.volumes->startupName = "Data";
  const ModelEnv env = fakes.env();
  const std::vector<std::pair<QVariant, std::optional<ScanTarget>>> cases = {
      {QVariant(), std::nullopt},
      {QString("off"), std::nullopt},
      {QString("home"), ScanTarget{"/home/tester", "tester", "house.fill"}},
      {QString("startup"), ScanTarget{"/srv", "Data", "internaldrive.fill"}},
      {QString("Home"), std::nullopt},
      {QString("startup "), std::nullopt},
  };
  for (const auto &[stored, expected] : cases) {
    settings().remove("scanAtLaunch");
    if (stored.isValid())
      put("scanAtLaunch", stored);
    EXPECT_EQ(prefs.scanAtLaunchTarget(env), expected) << stored.toString().toStdString();
  }
}

TEST_F(PrefsTest, WatchedPathsKeepTheFirstThirty) {
  std::vector<std::string> paths;
  for (int i = 0; i < 31; ++i)
    paths.push_back("/watched/" + std::to_string(i) + (i == 3 ? ",with comma" : ""));
  prefs.setWatchedPaths(paths);
  const QStringList stored = settings().value("watchedPaths").toStringList();
  ASSERT_EQ(stored.size(), 30);
  for (int i = 0; i < 30; ++i)
    EXPECT_EQ(stored[i].toStdString(), paths[static_cast<size_t>(i)]);
}

TEST_F(PrefsTest, Appearance) {
  const std::vector<std::pair<QVariant, AppearanceChoice>> cases = {
      {QVariant(), AppearanceChoice::system},      {QString(""), AppearanceChoice::system},
      {QString("Dark"), AppearanceChoice::system}, {QString("sepia"), AppearanceChoice::system},
      {QString("light"), AppearanceChoice::light}, {QString("dark"), AppearanceChoice::dark},
  };
  for (const auto &[stored, expected] : cases) {
    settings().remove("appearance");
    if (stored.isValid())
      put("appearance", stored);
    EXPECT_EQ(prefs.appearance(), expected) << stored.toString().toStdString();
  }
  for (AppearanceChoice choice : allAppearanceChoiceCases) {
    prefs.setAppearance(choice);
    EXPECT_EQ(prefs.appearance(), choice);
    EXPECT_EQ(settings().value("appearance").toString().toStdString(), rawValue(choice));
  }
  EXPECT_EQ(appearanceChoiceFromRawValue("System"), std::nullopt);
}

TEST_F(PrefsTest, HasSeenWelcome) {
  EXPECT_FALSE(prefs.hasSeenWelcome());
  prefs.setHasSeenWelcome(true);
  EXPECT_TRUE(prefs.hasSeenWelcome());
  prefs.setHasSeenWelcome(false);
  EXPECT_FALSE(prefs.hasSeenWelcome());
}

// A file with lines that are not settings is read as far as it goes and never written over: a
// change is kept in memory, and only the user's word sets the file aside for a fresh one, which
// takes the change.
TEST_F(PrefsTest, DamagedFileIsReadAsFarAsPossibleAndNeverWrittenOver) {
  const std::string damaged = std::string("[General\nplaySounds=false\n\xff\xfe") + '\0' +
                              "garbage\nlastScans=@ByteArray(not json)\n";
  bltest::writeFile(Prefs::filePath(), damaged);
  EXPECT_FALSE(prefs.playSounds()) << "what parses is used";
  EXPECT_TRUE(prefs.lastScans().empty()) << "what does not decode reads as the default";
  ASSERT_TRUE(prefs.held());
  EXPECT_EQ(prefs.held()->why, Prefs::Unusable::notSettings);
  EXPECT_FALSE(prefs.exclusionsRead().complete);
  EXPECT_EQ(prefs.setHasSeenWelcome(true), 0);
  EXPECT_TRUE(prefs.hasSeenWelcome()) << "kept in memory";
  EXPECT_EQ(bltest::readFile(Prefs::filePath()), damaged) << "never written over";
  EXPECT_FALSE(pathExists(Prefs::filePath() + ".unreadable")) << "nor kept aside unasked";

  std::string kept;
  ASSERT_EQ(prefs.setAsideAndStartAfresh(&kept), 0);
  EXPECT_EQ(kept.rfind(Prefs::filePath() + ".unreadable-", 0), 0u) << kept;
  EXPECT_EQ(bltest::readFile(kept), damaged);
  EXPECT_FALSE(prefs.held());
  EXPECT_TRUE(prefs.exclusionsRead().complete);
  EXPECT_TRUE(prefs.hasSeenWelcome()) << "the fresh file took the change";
  EXPECT_FALSE(prefs.playSounds()) << "and what was read of the file";
  EXPECT_EQ(prefs.setHasSeenWelcome(false), 0);
  EXPECT_FALSE(prefs.hasSeenWelcome());
  EXPECT_EQ(settings().value("hasSeenWelcome").toString(), QStringLiteral("false"));
}

// Another program (a sync tool, a restore) rewrites the file in place with a list of the same
// length and puts its old modification time back: the next read sees the new list, never the
// one read before.
TEST_F(PrefsTest, ARewriteThatPutsTheOldSizeAndTimeBackIsReadAgain) {
  put("exclusions", QStringList{QStringLiteral("/data/keep-a")});
  ASSERT_EQ(prefs.exclusions(), std::vector<std::string>{"/data/keep-a"});
  const std::string file = Prefs::filePath();
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::string text = bltest::readFile(file);
  const size_t at = text.find("keep-a");
  ASSERT_NE(at, std::string::npos) << text;
  text[at + 5] = 'b';
  bltest::writeFile(file, text);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  ASSERT_EQ(after.st_size, before.st_size);

  const Prefs::ExclusionsRead read = prefs.exclusionsRead();
  EXPECT_EQ(read.stored, std::vector<std::string>{"/data/keep-b"});
  EXPECT_TRUE(read.complete);
}

// Whatever stands at the name and is not a file (here a folder) gives the defaults and stays
// where it is; a change is kept in memory until the user sets it aside.
TEST_F(PrefsTest, UnreadableFileGivesDefaults) {
  bltest::makeDirs(Prefs::filePath()); // a folder where the file should be
  EXPECT_TRUE(prefs.playSounds());
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::system);
  EXPECT_EQ(prefs.setHasSeenWelcome(true), 0);
  EXPECT_TRUE(prefs.hasSeenWelcome());
  struct stat facts {};
  ASSERT_EQ(::lstat(Prefs::filePath().c_str(), &facts), 0);
  EXPECT_TRUE(S_ISDIR(facts.st_mode)) << "left where it is";
  // Set aside whole on the user's word, and a fresh file takes the change.
  std::string kept;
  ASSERT_EQ(prefs.setAsideAndStartAfresh(&kept), 0);
  ASSERT_EQ(::lstat(kept.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISDIR(facts.st_mode));
  EXPECT_EQ(settings().value("hasSeenWelcome").toString(), QStringLiteral("true"));
}

TEST_F(PrefsTest, AFifoOrAHugeFileGivesDefaultsAtOnceAndStays) {
  const std::string file = Prefs::filePath();
  struct Case {
    const char *name;
    std::function<void()> make;
    mode_t type;
    std::pair<bool, AppearanceChoice> read; // playSounds and the appearance
  };
  const std::vector<Case> cases = {
      {"FIFO",
       [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
       S_IFIFO,
       {true, AppearanceChoice::system}},
      // Every key is read of its first lines.
      {"200 MB",
       [&] {
         bltest::writeFile(file, "[General]\nplaySounds=false\nappearance=dark\n");
         ASSERT_EQ(::truncate(file.c_str(), 200'000'000), 0); // sparse
       },
       S_IFREG,
       {false, AppearanceChoice::dark}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bltest::makeDirs(paths::xdgConfigHome() + "/Baylark");
    c.make();
    auto read = std::async(std::launch::async, [this] {
      return std::make_pair(prefs.playSounds(), prefs.appearance());
    });
    // A reader that opened the FIFO would wait for a writer for ever: a writer end that opens
    // without waiting shows one, however slow the machine, and lets it go.
    bool opened = false;
    while (read.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
      if (c.type != S_IFIFO)
        continue;
      const int writer = ::open(file.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer < 0)
        continue;
      struct stat end {};
      if (::fstat(writer, &end) == 0 && S_ISFIFO(end.st_mode))
        opened = true;
      ::close(writer);
    }
    if (opened) {
      ADD_FAILURE() << "the FIFO was opened for reading";
      read.wait();
      continue;
    }
    EXPECT_EQ(read.get(), c.read) << "at once";
    EXPECT_EQ(prefs.setHasSeenWelcome(true), 0);
    EXPECT_TRUE(prefs.hasSeenWelcome()) << "kept in memory";
    struct stat facts {};
    ASSERT_EQ(::lstat(file.c_str(), &facts), 0) << "left where it is";
    EXPECT_EQ(facts.st_mode & S_IFMT, c.type);
    if (c.type == S_IFREG) {
      EXPECT_EQ(facts.st_size, 200'000'000);
    }
    std::string kept;
    ASSERT_EQ(prefs.setAsideAndStartAfresh(&kept), 0);
    ASSERT_EQ(::lstat(kept.c_str(), &facts), 0) << "set aside on the user's word";
    EXPECT_EQ(facts.st_mode & S_IFMT, c.type);
    EXPECT_TRUE(prefs.hasSeenWelcome()) << "a fresh file took the change";
    EXPECT_FALSE(prefs.held());
  }
}

TEST_F(PrefsTest, NotificationSwitchAndSentDates) {
  EXPECT_FALSE(prefs.notificationsEnabled());
  prefs.setNotificationsEnabled(true);
  EXPECT_TRUE(prefs.notificationsEnabled());
  put("notificationsEnabled", "maybe");
  EXPECT_FALSE(prefs.notificationsEnabled());

  EXPECT_TRUE(prefs.notificationsSent().empty());
  prefs.setNotificationsSent({{"low-space", 1797235200}, {"runaway:/home/a b", 0}});
  EXPECT_EQ(settings().value("notificationsSent").toString().toStdString(),
            R"({"low-space":"2026-12-14T08:00:00Z","runaway:/home/a b":"1970-01-01T00:00:00Z"})");
  EXPECT_EQ(prefs.notificationsSent().at("low-space"), 1797235200);
  // One entry that is not a date empties the whole record.
  put("notificationsSent", R"({"low-space":"2026-12-14T08:00:00Z","weekly":"soon"})");
  EXPECT_TRUE(prefs.notificationsSent().empty());
}

TEST_F(PrefsTest, AWriteThatChangesASettingIsAnnouncedOnce) {
  std::vector<std::string> keys;
  int welcome = 0, appearance = 0, login = 0;
  const auto connections = {
      QObject::connect(&prefs, &Prefs::changed,
                       [&](const QString &key) { keys.push_back(key.toStdString()); }),
      QObject::connect(&prefs, &Prefs::hasSeenWelcomeChanged, [&] { ++welcome; }),
      QObject::connect(&prefs, &Prefs::appearanceChanged, [&] { ++appearance; })};
  // The login item tells whoever follows it.
  const LoginItem loginItem = LoginItem::system("/opt/Baylark/bin/baylark", [&] {
    keys.push_back("openAtLogin");
    ++login;
  });

  prefs.setHasSeenWelcome(true);
  prefs.setHasSeenWelcome(true); // the same value: nothing to follow
  prefs.setAppearance(AppearanceChoice::dark);
  prefs.setHasSeenWelcome(false);
  prefs.setLastScans({scan(1)});
  prefs.setLastScans({scan(1)});
  ASSERT_EQ(loginItem.change(true), 0);
  ASSERT_EQ(loginItem.change(true), 0);
  ASSERT_EQ(loginItem.change(false), 0);
  for (const auto &connection : connections)
    QObject::disconnect(connection);

  EXPECT_EQ(keys, (std::vector<std::string>{"hasSeenWelcome", "appearance", "hasSeenWelcome",
                                            "lastScans", "openAtLogin", "openAtLogin"}));
  EXPECT_EQ(welcome, 2);
  EXPECT_EQ(appearance, 1);
  EXPECT_EQ(login, 2);
}

// The file keeps QSettings' own form: what SettingsText writes is byte for byte what QSettings
// writes, and what it reads of a QSettings file is what QSettings reads back.
TEST_F(PrefsTest, TheSettingsTextIsQSettingsOwnForm) {
  const QVariantMap values = {
      {"plain", QString("light")},
      {"spaced", QString("  leading and trailing  ")},
      {"punctuated", QString("a;b,c=d \"quoted\" back\\slash")},
      {"controls", QString("tab\there\nnew line \x01 and \x7f")},
      {"unicode", QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x93\x81")},
      {"at", QString("@ByteArray(not data)")},
      {"switch", true},
      {"data", QByteArray("[{\"path\":\"/home/ann\",\"name\":\"caf\xC3\xA9\"}]") +
                   QByteArray("\0\x01\xff", 3) + QByteArray("0")},
      {"none", QStringList()},
      {"one", QStringList{"/only"}},
      {"many", QStringList{"/a", "/b, with comma", " spaced "}},
      {"Section/inner", QString("in a section")},
      {"general/other", QString("a section named general")},
  };
  const std::string written = paths::xdgConfigHome() + "/written.conf";
  {
    QSettings qt(QString::fromStdString(written), QSettings::IniFormat);
    for (auto it = values.begin(); it != values.end(); ++it)
      qt.setValue(it.key(), it.value());
  }
  const QByteArray qtText = QByteArray::fromStdString(bltest::readFile(written));
  EXPECT_EQ(settingsText::write(values).toStdString(), qtText.toStdString());
  // Read back from a file of another name: QSettings would answer the first from its memory.
  const std::string copy = paths::xdgConfigHome() + "/copy.conf";
  bltest::writeFile(copy, qtText.toStdString());
  const QSettings qt(QString::fromStdString(copy), QSettings::IniFormat);
  const QVariantMap parsed = settingsText::parse(qtText);
  EXPECT_EQ(parsed.keys(), qt.allKeys());
  for (const QString &key : qt.allKeys())
    EXPECT_EQ(parsed.value(key), qt.value(key)) << key.toStdString();
}

// A switch written by hand reads by its usual spellings; anything else is the default, and the
// user is told once.
TEST_F(PrefsTest, SwitchSpellingsReadAsMeant) {
  struct Case {
    const char *stored;
    bool read; // with the default on
    bool told;
  };
  const std::vector<Case> cases = {
      {"true", true, false},     {"FALSE", false, false}, {"1", true, false},
      {"0", false, false},       {"Yes", true, false},    {"no", false, false},
      {"ON", true, false},       {"off", false, false},   {" off ", false, false},
      {"very loud", true, true}, {"2", true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    prefs.takeNotices();
    bltest::writeFile(Prefs::filePath(), std::string("[General]\nplaySounds=") + c.stored + "\n");
    EXPECT_EQ(prefs.playSounds(), c.read);
    EXPECT_EQ(prefs.playSounds(), c.read);
    const auto notices = prefs.takeNotices();
    ASSERT_EQ(notices.size(), c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(notices[0].key, "playSounds");
      EXPECT_EQ(notices[0].value, c.stored);
    }
  }
}

// A settings file another user left that this one cannot read (a run as root, 0600) stays as
// it is; a change is kept in memory, and setting it aside on the user's word leaves it whole.
TEST_F(PrefsTest, AnotherUsersUnreadableFileStaysAndIsSetAsideOnlyWhenAsked) {
  const passwd *nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || !nobody)
    GTEST_SKIP() << "needs root and the user nobody";
  const std::string folder = paths::xdgConfigHome() + "/Baylark";
  bltest::makeDirs(folder);
  bltest::writeFile(Prefs::filePath(), "[General]\nappearance=dark\n");
  ASSERT_EQ(::chmod(Prefs::filePath().c_str(), 0600), 0);
  ASSERT_EQ(::chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  // The fake home's own folders (never above it), for nobody to reach its settings folder.
  for (const std::string &path : {paths::homeFolder(), paths::xdgConfigHome()})
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  const auto stored = bltest::asNobody([this] {
    return prefs.appearance() == AppearanceChoice::system && prefs.setHasSeenWelcome(true) == 0 &&
           prefs.hasSeenWelcome() && prefs.held() && !prefs.exclusionsRead().complete;
  });
  ASSERT_TRUE(stored) << "could not run as nobody";
  EXPECT_TRUE(*stored);
  EXPECT_EQ(bltest::readFile(Prefs::filePath()), "[General]\nappearance=dark\n") << "untouched";
  const auto afresh = bltest::asNobody([this] {
    return prefs.setHasSeenWelcome(true) == 0 && prefs.setAsideAndStartAfresh() == 0 &&
           prefs.hasSeenWelcome() && !prefs.held();
  });
  ASSERT_TRUE(afresh);
  EXPECT_TRUE(*afresh);
  std::vector<std::string> kept;
  for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{}))
    if (name.starts_with("Baylark.conf.unreadable-"))
      kept.push_back(folder + "/" + name);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(bltest::readFile(kept[0]), "[General]\nappearance=dark\n");
}

// A followed file changed by another program is read off the object's thread, and each key it
// changed is announced back on the object's thread: written in place, renamed into place, and
// replaced by a FIFO (left there, and the user told, from the reading thread).
TEST_F(PrefsTest, AFollowedFileChangedOutsideIsAnnouncedOnTheObjectsThread) {
  ASSERT_EQ(prefs.setExclusions({"/srv/first"}), 0);
  prefs.followFile();
  std::set<std::string> keys;
  bool elsewhere = false;
  int told = 0;
  QObject::connect(&prefs, &Prefs::changed, &prefs, [&](const QString &key) {
    keys.insert(key.toStdString());
    elsewhere |= QThread::currentThread() != prefs.thread();
  });
  QObject::connect(&prefs, &Prefs::noticesWaiting, &prefs, [&] {
    ++told;
    elsewhere |= QThread::currentThread() != prefs.thread();
  });
  const std::string file = Prefs::filePath();
  struct Case {
    const char *name;
    std::function<void()> change;
    const char *key;
    std::function<bool()> seen;
  };
  const std::vector<Case> cases = {
      {"an exclusion written in place",
       [&] {
         std::string text = bltest::readFile(file);
         const std::string key = "exclusions=/srv/first";
         ASSERT_NE(text.find(key), std::string::npos) << text;
         text.insert(text.find(key) + key.size(), ", /srv/by-hand");
         bltest::writeFile(file, text);
       },
       "exclusions",
       [&] {
         return prefs.exclusions() == std::vector<std::string>{"/srv/first", "/srv/by-hand"};
       }},
      {"a switch renamed into place",
       [&] {
         bltest::writeFile(file + ".new", bltest::readFile(file) + "playSounds=false\n");
         ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
       },
       "playSounds", [&] { return !prefs.playSounds(); }},
      {"a FIFO in its place",
       [&] {
         ASSERT_EQ(::unlink(file.c_str()), 0);
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       "exclusions", [&] { return told > 0 && prefs.exclusions().empty(); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    keys.clear();
    c.change();
    ASSERT_TRUE(bltest::waitUntil([&] { return keys.contains(c.key) && c.seen(); }));
  }
  EXPECT_FALSE(elsewhere);
  struct stat facts {};
  ASSERT_EQ(::lstat(file.c_str(), &facts), 0);
  EXPECT_TRUE(S_ISFIFO(facts.st_mode)) << "the FIFO stays where it is";
}

// A new user: neither the settings folder nor the folder above it stands when the application
// starts following the file. The first write makes them all (here by hand, folder by folder):
// what it holds is told, and the file is followed from then on.
TEST_F(PrefsTest, AFileWhoseFoldersAreNotMadeYetIsFollowedFromTheWriteThatMakesThem) {
  bltest::removeTree(paths::xdgConfigHome());
  prefs.handFileToSettingsThread();
  prefs.followFile();
  ASSERT_TRUE(bltest::waitUntil([&] { return prefs.readYet(); }));
  std::set<std::string> keys;
  QObject::connect(&prefs, &Prefs::changed, &prefs,
                   [&](const QString &key) { keys.insert(key.toStdString()); });
  const std::string file = Prefs::filePath();
  bltest::writeFile(file, "[General]\nplaySounds=false\n");
  ASSERT_TRUE(bltest::waitUntil([&] { return keys.contains("playSounds"); }));
  EXPECT_FALSE(prefs.playSounds());

  bltest::writeFile(file, "[General]\nplaySounds=false\nappearance=dark\n");
  ASSERT_TRUE(bltest::waitUntil([&] { return keys.contains("appearance"); }));
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::dark);
}

// A file that cannot be used, a change kept in memory, and the user's mend saved as an editor or
// a checkout saves it: the file renamed away (or removed), and a whole new file in its place G ms
// later. The settings follow the file as the application's window does: the new file is read,
// never taken for no settings, and the kept change goes into it, with every line the user wrote.
TEST_F(PrefsTest, AFileSavedAnewOverAHeldOneKeepsTheSaveAndTheChangeKeptMeanwhile) {
  struct Case {
    const char *how; // rename or remove
    int pauseMs;     // between the old file going and the new one
  };
  const std::string saved =
      "[General]\nexclusions=/srv/keep, /srv/child\nhasSeenWelcome=true\n; mended by hand\n";
  for (const Case c :
       {Case{"rename", 0}, Case{"rename", 2}, Case{"rename", 20}, Case{"remove", 2}}) {
    SCOPED_TRACE(std::string(c.how) + " " + std::to_string(c.pauseMs) + " ms");
    SetUp();
    bltest::writeFile(Prefs::filePath(), "[General]\nexclusions=/srv/keep\nnot a setting\n");
    Prefs own;
    own.handFileToSettingsThread();
    own.followFile();
    ASSERT_TRUE(bltest::waitUntil([&] { return own.readYet(); }));
    ASSERT_TRUE(own.held());
    ASSERT_EQ(own.setLastScans({scan(1)}), 0);
    bltest::TestProcess editor({BL_PREFS_WRITER, "--save", c.how, std::to_string(c.pauseMs), saved},
                               bltest::environmentWith({}));
    // The settings follow the file while it is saved, as the window's event loop runs.
    ASSERT_TRUE(bltest::waitUntil([&] { return !editor.isAlive(); }));
    ASSERT_EQ(editor.exitStatus(), 0);
    ASSERT_TRUE(bltest::waitUntil([&] { return !storedNow("lastScans").isEmpty(); }));
    const std::string text = bltest::readFile(Prefs::filePath());
    const QVariantMap stored = settingsText::parse(QByteArray::fromStdString(text));
    EXPECT_EQ(stored.value("exclusions").toStringList(), (QStringList{"/srv/keep", "/srv/child"}))
        << text;
    EXPECT_EQ(stored.value("hasSeenWelcome").toString(), QStringLiteral("true"));
    EXPECT_NE(text.find("; mended by hand"), std::string::npos) << text;
    EXPECT_EQ(own.lastScans(), std::vector<LastScan>{scan(1)});
    ASSERT_TRUE(bltest::waitUntil([&] { return !own.held() && own.exclusionsRead().complete; }));
  }
}

// A change made while the settings file is away for a moment (moved out and back, GNU Stow taking
// the settings folder's link away and making it again, a checkout's removal and new file) is kept
// in memory, as while the file cannot be used: nothing is made at its name, nor the settings
// folder, and the exclusions are not all known meanwhile. The file back takes the change with
// every line the user wrote; a file that stays gone past the moment is followed by one of the
// defaults with the change. The settings follow the file as the application's window does, on a
// clock of the test's: the moment passes only when the test says so.
TEST_F(PrefsTest, AChangeMadeWhileTheFileIsAwayWaitsForIt) {
  const std::string file = Prefs::filePath(), folder = parentFolder(file);
  const std::string users = "[General]\nexclusions=/srv/keep\n; the user's own\n";
  struct Case {
    const char *name;
    std::function<void(const bltest::TempDir &elsewhere)> make; // the user's file
    std::function<void(const bltest::TempDir &elsewhere)> away;
    std::function<void(const bltest::TempDir &elsewhere)> back; // none: it stays gone
  };
  const auto stowed = [&](const bltest::TempDir &elsewhere) {
    bltest::writeFile(elsewhere / "dotfiles/Baylark/Baylark.conf", users);
    ASSERT_EQ(::symlink((elsewhere / "dotfiles/Baylark").c_str(), folder.c_str()), 0);
  };
  const std::vector<Case> cases = {
      {"renamed away and back", [&](const bltest::TempDir &) { bltest::writeFile(file, users); },
       [&](const bltest::TempDir &elsewhere) {
         ASSERT_EQ(::rename(file.c_str(), (elsewhere / "Baylark.conf").c_str()), 0);
       },
       [&](const bltest::TempDir &elsewhere) {
         ASSERT_EQ(::rename((elsewhere / "Baylark.conf").c_str(), file.c_str()), 0);
       }},
      {"the settings folder, a link, removed and put back (stow -D, stow)", stowed,
       [&](const bltest::TempDir &) { ASSERT_EQ(::unlink(folder.c_str()), 0); },
       [&](const bltest::TempDir &elsewhere) {
         ASSERT_EQ(::symlink((elsewhere / "dotfiles/Baylark").c_str(), folder.c_str()), 0);
       }},
      {"removed, and checked out again",
       [&](const bltest::TempDir &) { bltest::writeFile(file, users); },
       [&](const bltest::TempDir &) { ASSERT_EQ(::unlink(file.c_str()), 0); },
       [&](const bltest::TempDir &) { bltest::writeFile(file, users); }},
      {"removed for good", [&](const bltest::TempDir &) { bltest::writeFile(file, users); },
       [&](const bltest::TempDir &) { ASSERT_EQ(::unlink(file.c_str()), 0); }, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bltest::TempDir elsewhere;
    c.make(elsewhere);
    bltest::HeldSettingsClock clock;
    const auto thread = std::make_shared<SettingsThread>(clock);
    Prefs own(thread);
    own.handFileToSettingsThread();
    own.followFile();
    ASSERT_TRUE(bltest::waitUntil([&] { return own.readYet(); }));
    ASSERT_TRUE(own.exclusionsRead().complete);
    ASSERT_EQ(own.exclusions(), std::vector<std::string>{"/srv/keep"});

    c.away(elsewhere);
    clock.pass(std::chrono::milliseconds(100));
    EXPECT_EQ(own.setPlaySounds(false), 0);
    EXPECT_FALSE(own.playSounds()) << "read back at once";
    thread->waitForDone(); // the write was tried
    clock.pass(std::chrono::seconds(1));
    struct stat facts {};
    ASSERT_NE(::lstat(file.c_str(), &facts), 0) << "nothing made at the name";
    if (std::string(c.name).starts_with("the settings folder")) {
      ASSERT_NE(::lstat(folder.c_str(), &facts), 0) << "nor the settings folder";
    }
    // As a Free's file work asks, and as the window reads once the settings' thread looked.
    EXPECT_FALSE(
        std::async(std::launch::async, [&] { return own.exclusionsRead(); }).get().complete);
    ASSERT_TRUE(bltest::waitUntil([&] { return !own.exclusionsRead().complete; }));
    EXPECT_EQ(own.held()->why, Prefs::Unusable::missing);
    EXPECT_EQ(own.keptKeys(), std::vector<std::string>{"playSounds"});

    if (c.back) {
      c.back(elsewhere);
    } else {
      clock.pass(SettingsFile::missingLimit);
    }
    // Nothing else reads the file: the settings look again by themselves.
    ASSERT_TRUE(bltest::waitUntil(
        [&] { return pathExists(file) && storedNow("playSounds") == QStringLiteral("false"); }));
    const std::string text = bltest::readFile(file);
    const QVariantMap stored = settingsText::parse(QByteArray::fromStdString(text));
    if (c.back) {
      EXPECT_EQ(stored.value("exclusions").toString(), QStringLiteral("/srv/keep")) << text;
      EXPECT_NE(text.find("; the user's own"), std::string::npos) << text;
    } else {
      EXPECT_EQ(stored.keys(), QStringList{"playSounds"}) << "the defaults and the change";
    }
    if (std::string(c.name).starts_with("the settings folder")) {
      ASSERT_EQ(::lstat(folder.c_str(), &facts), 0);
      EXPECT_TRUE(S_ISLNK(facts.st_mode)) << "the link stays";
    }
    ASSERT_TRUE(bltest::waitUntil([&] { return own.exclusionsRead().complete; }));
    EXPECT_FALSE(own.held());
    EXPECT_TRUE(own.keptKeys().empty());
    EXPECT_FALSE(own.playSounds());
  }
}

namespace {

// Another process holding the settings' lock until it is killed: flock(1), which runs `sleep`
// in its own place so that killing it lets the lock go.
std::unique_ptr<bltest::TestProcess> holdTheLock() {
  auto holder = std::make_unique<bltest::TestProcess>(
      std::vector<std::string>{"/usr/bin/flock", "--no-fork", "-x", Prefs::filePath() + ".flock",
                               "/usr/bin/sleep", "1000"},
      bltest::environmentWith({}));
  // However slow the machine, it holds the lock before the test goes on.
  for (;;) {
    const StoredStateLock free(Prefs::filePath() + ".flock", false);
    if (free.error() == EWOULDBLOCK)
      break;
    if (!holder->isAlive()) {
      ADD_FAILURE() << "flock(1) ended";
      break;
    }
  }
  return holder;
}

} // namespace

// A change waits for a lock another process keeps no longer than its bound, then is refused
// (EWOULDBLOCK) and the file keeps what it held. On the window's thread a setter does not wait
// at all: the change reads back at once; once refused it is told, with why, and reads back as
// before. With the lock free again, a change is stored.
TEST_F(PrefsTest, ALockAnotherProcessKeepsRefusesTheChangeWithinItsBound) {
  ASSERT_EQ(prefs.setAppearance(AppearanceChoice::light), 0);
  const std::string before = bltest::readFile(Prefs::filePath());
  auto holder = holdTheLock();
  prefs.setLockWait(std::chrono::milliseconds(50));
  EXPECT_EQ(prefs.setPlaySounds(false), EWOULDBLOCK) << "returned at its bound, refused";
  EXPECT_TRUE(prefs.playSounds());

  prefs.handFileToSettingsThread();
  int announced = 0;
  QObject::connect(&prefs, &Prefs::appearanceChanged, &prefs, [&] { ++announced; });
  EXPECT_EQ(prefs.setAppearance(AppearanceChoice::dark), 0);
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::dark) << "read back at once";
  std::vector<Prefs::Notice> told;
  ASSERT_TRUE(bltest::waitUntil([&] {
    for (Prefs::Notice &notice : prefs.takeNotices())
      told.push_back(std::move(notice));
    return !told.empty() && announced == 2;
  }));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, Prefs::Notice::Kind::unsaved);
  EXPECT_EQ(told[0].key, "appearance");
  EXPECT_EQ(told[0].error, EWOULDBLOCK);
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::light) << "read back as before";
  EXPECT_EQ(bltest::readFile(Prefs::filePath()), before) << "the file keeps what it held";

  holder.reset();
  EXPECT_EQ(prefs.setAppearance(AppearanceChoice::dark), 0);
  ASSERT_TRUE(bltest::waitUntil([&] { return storedNow("appearance") == QStringLiteral("dark"); }));
  EXPECT_TRUE(prefs.takeNotices().empty());
}

// Setting a file that cannot be used aside, on the user's word, killed at each step of the way:
// the user's file is whole at every moment, at its name or under its new one; until a fresh file
// stands at the name the exclusions read as not all known (so nothing is removed); what a killed
// write left is removed by the next write; and setting aside again never replaces an earlier one.
TEST_F(PrefsTest, SettingAsideKilledAtEachStepLosesNothing) {
  const std::string file = Prefs::filePath(), folder = parentFolder(file);
  std::string big = "[General]\nexclusions=/srv/keep\nhasSeenWelcome=true\n";
  while (big.size() <= Prefs::readLimit)
    big += "; a comment to pad the file out, long enough to need no other\n";
  const auto asides = [&] {
    std::vector<std::string> names;
    for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{}))
      if (name.starts_with("Baylark.conf.unreadable"))
        names.push_back(folder + "/" + name);
    return names;
  };
  struct Case {
    const char *step; // where the process is killed; none: it is not
    bool fresh;       // a fresh file stands at the name after it
  };
  for (const Case &c : {Case{"locked", false}, Case{"keptAside", false}, Case{"written", true},
                        Case{"none", true}}) {
    SCOPED_TRACE(c.step);
    SetUp();
    bltest::makeDirs(folder);
    bltest::writeFile(file, big);
    // What a write killed between its temporary file and its rename leaves.
    bltest::writeFile(file + ".tmp-AbC123", big);
    bltest::TestProcess run({BL_PREFS_WRITER, "--afresh", c.step}, bltest::environmentWith({}));
    run.waitForEnd();
    if (std::string(c.step) == "none")
      EXPECT_EQ(run.exitStatus(), 0);
    else
      EXPECT_EQ(run.endSignal(), SIGKILL);
    for (const std::string &aside : asides())
      EXPECT_TRUE(bltest::readFile(aside) == big) << aside << " holds the user's file whole";
    EXPECT_TRUE(c.fresh ? asides().size() == 1 : bltest::readFile(file) == big)
        << "the user's file is where it was, or where it was set aside";

    Prefs after;
    EXPECT_EQ(after.exclusionsRead().complete, c.fresh) << "nothing removed until it reads whole";
    if (c.fresh) {
      EXPECT_TRUE(after.hasSeenWelcome()) << "the fresh file took the change kept in memory";
      EXPECT_EQ(after.exclusions(), std::vector<std::string>{"/srv/keep"})
          << "and the exclusions read from the file set aside";
    } else {
      // Set aside again: under a name of its own, the earlier one left as it was.
      const size_t earlier = asides().size();
      std::string kept;
      ASSERT_EQ(after.setAsideAndStartAfresh(&kept), 0);
      EXPECT_EQ(asides().size(), earlier + 1);
      EXPECT_TRUE(bltest::readFile(kept) == big);
      EXPECT_TRUE(after.exclusionsRead().complete);
    }
    EXPECT_EQ(after.setPlaySounds(false), 0);
    EXPECT_FALSE(pathExists(file + ".tmp-AbC123")) << "removed by the next write";
  }
}

// A change made while the file cannot be used is kept and made again at every read: it owns
// what it needs, so the caller's function object (and all it captured) may be long gone.
TEST_F(PrefsTest, AKeptChangeOwnsWhatItNeeds) {
  bltest::writeFile(Prefs::filePath(), "[General]\nexclusions=/srv/first\nnot a setting\n");
  {
    const std::string added = "/srv/added/" + std::string(64, 'x'); // beyond a small buffer
    std::function<std::vector<std::string>(std::vector<std::string>)> change =
        [added](std::vector<std::string> stored) {
          stored.push_back(added);
          return stored;
        };
    ASSERT_EQ(prefs.changeExclusions(std::move(change)), 0);
  }
  const std::vector<std::string> expected{"/srv/first", "/srv/added/" + std::string(64, 'x')};
  EXPECT_EQ(prefs.exclusions(), expected);
  EXPECT_EQ(prefs.exclusions(), expected) << "and at the next read";
  EXPECT_FALSE(prefs.exclusionsRead().complete);
}

// Changes kept while the file could not be used go into it once it reads whole again: as soon
// as a read sees it so, or at the latest when the settings go (the application quits).
TEST_F(PrefsTest, KeptChangesAreWrittenOnceTheFileReadsWholeAgain) {
  for (const bool quits : {false, true}) {
    SCOPED_TRACE(quits ? "the settings go" : "a read sees it whole");
    SetUp();
    bltest::writeFile(Prefs::filePath(), "[General]\nexclusions=/srv/first\nnot a setting\n");
    auto own = std::make_unique<Prefs>();
    ASSERT_EQ(own->setHasSeenWelcome(true), 0);
    ASSERT_EQ(own->changeExclusions([](std::vector<std::string> stored) {
      stored.push_back("/srv/added");
      return stored;
    }),
              0);
    // Mended by hand, and no change made since.
    bltest::writeFile(Prefs::filePath(), "[General]\nexclusions=/srv/first\nplaySounds=false\n");
    if (quits) {
      own.reset();
    } else {
      EXPECT_FALSE(own->held());
      ASSERT_TRUE(
          bltest::waitUntil([] { return storedNow("hasSeenWelcome") == QStringLiteral("true"); }));
    }
    EXPECT_EQ(settings().value("hasSeenWelcome").toString(), QStringLiteral("true"));
    EXPECT_EQ(settings().value("exclusions").toStringList(),
              (QStringList{"/srv/first", "/srv/added"}));
    EXPECT_EQ(settings().value("playSounds").toString(), QStringLiteral("false"))
        << "the mended file's own";
    Prefs later;
    EXPECT_TRUE(later.hasSeenWelcome());
  }
}

// Once the window's thread hands the file off, it never reads it: it takes the last read made
// on the settings' own thread, is told when one is done and what it changed, and its own
// changes read back at once and are written there.
TEST_F(PrefsTest, TheWindowsThreadTakesTheLastReadAndIsToldWhenOneIsDone) {
  const std::string file = Prefs::filePath();
  bltest::writeFile(file, "[General]\nappearance=dark\nhasSeenWelcome=true\n");
  int done = 0;
  std::set<std::string> keys;
  QObject::connect(&prefs, &Prefs::readDone, &prefs, [&] { ++done; });
  QObject::connect(&prefs, &Prefs::changed, &prefs,
                   [&](const QString &key) { keys.insert(key.toStdString()); });
  prefs.handFileToSettingsThread();
  EXPECT_FALSE(prefs.readYet()) << "told on this thread's event loop";
  ASSERT_TRUE(bltest::waitUntil([&] { return done == 1; }));
  EXPECT_TRUE(prefs.readYet());
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::dark);
  EXPECT_TRUE(prefs.hasSeenWelcome());
  EXPECT_EQ(keys, (std::set<std::string>{"appearance", "hasSeenWelcome"})) << "each key read";

  // Edited by hand, nothing following the file: this thread reads what the last read gave.
  bltest::writeFile(file, "[General]\nappearance=light\nhasSeenWelcome=true\n");
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::dark);
  // A read of another thread (a removal's) brings the edit, and this thread is told of it.
  keys.clear();
  std::async(std::launch::async, [&] { return prefs.exclusionsRead(); }).get();
  ASSERT_TRUE(bltest::waitUntil([&] { return keys.contains("appearance"); }));
  EXPECT_EQ(prefs.appearance(), AppearanceChoice::light);

  EXPECT_EQ(prefs.setPlaySounds(false), 0);
  EXPECT_FALSE(prefs.playSounds()) << "read back at once";
  ASSERT_TRUE(bltest::waitUntil([] { return storedNow("playSounds") == QStringLiteral("false"); }));
  EXPECT_FALSE(prefs.playSounds());
}
