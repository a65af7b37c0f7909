#include <gtest/gtest.h>

#include <QSettings>
#include <filesystem>
#include <fstream>

#include "AppModel.h"
#include "LoginItem.h"
#include "Prefs.h"
#include "SettingsPresenter.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "support/FakeHome.h"
#include "support/FakeModelEnv.h"
#include "support/MonitorFakes.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

using namespace baylark;

// The settings presenter over a model of fakes, in a fake home of each test's own: what each
// control reads and writes in the settings file, the login item and the alerts' permission.
namespace {

class SettingsPresenterTest : public ::testing::Test {
protected:
  ~SettingsPresenterTest() override { fakes.executor->discardPending(); }

  // The value as the file holds it, read without Prefs.
  static QString stored(const char *key) {
    return QSettings(QString::fromStdString(Prefs::filePath()), QSettings::IniFormat)
        .value(QString::fromLatin1(key))
        .toString();
  }

  // Each case its own home: one writes a file where the autostart folder belongs.
  bltest::ScopedFakeHome home;
  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model = std::make_unique<AppModel>(fakes.env());
  Updates updates{nullptr};
  SettingsPresenter presenter{*model, updates};
};

} // namespace

TEST_F(SettingsPresenterTest, WithNoKeysTheDefaultsShow) {
  EXPECT_EQ(presenter.appearanceIndex(), 0); // Automatic
  EXPECT_EQ(presenter.scanIndex(), 0);       // Off
  EXPECT_TRUE(presenter.showInTray());
  EXPECT_FALSE(presenter.openAtLogin());
  EXPECT_FALSE(presenter.alerts());
  EXPECT_TRUE(presenter.playSounds());
  EXPECT_FALSE(presenter.updatesShown());
  EXPECT_EQ(presenter.accessText(), QStringLiteral("On"));
  EXPECT_EQ(presenter.accessSafety(), QStringLiteral("safe"));
  EXPECT_TRUE(presenter.accessShown());
  fakes.access->gate = false; // Linux: no such permission, no row
  EXPECT_FALSE(presenter.accessShown());
  EXPECT_EQ(presenter.exclusionRows()->count(), 0);
  EXPECT_FALSE(presenter.canRemove());
  EXPECT_EQ(presenter.scanChoices(),
            (QStringList{"Off", "Home folder",
                         QString::fromStdString(model->env().startupTarget().name)}));
  EXPECT_FALSE(std::filesystem::exists(Prefs::filePath())); // reading wrote nothing
}

TEST_F(SettingsPresenterTest, EachControlWritesItsKey) {
  int notices = 0;
  QObject::connect(&presenter, &SettingsPresenter::changed, [&] { ++notices; });
  presenter.setAppearanceIndex(2);
  EXPECT_EQ(stored("appearance"), QStringLiteral("dark"));
  presenter.setAppearanceIndex(0);
  EXPECT_EQ(stored("appearance"), QStringLiteral("system"));
  presenter.setScanIndex(1);
  EXPECT_EQ(stored("scanAtLaunch"), QStringLiteral("home"));
  presenter.setScanIndex(2);
  EXPECT_EQ(stored("scanAtLaunch"), QStringLiteral("startup"));
  presenter.setShowInTray(false);
  EXPECT_EQ(stored("showMenuBarItem"), QStringLiteral("false"));
  EXPECT_FALSE(presenter.showInTray());
  presenter.setPlaySounds(false);
  EXPECT_EQ(stored("playSounds"), QStringLiteral("false"));
  EXPECT_FALSE(fakes.prefs->playSounds());
  EXPECT_GE(notices, 6); // every change reaches the view
  // An unknown word in the file reads as the first choice.
  QSettings(QString::fromStdString(Prefs::filePath()), QSettings::IniFormat)
      .setValue("appearance", "purple");
  EXPECT_EQ(presenter.appearanceIndex(), 0);
}

TEST_F(SettingsPresenterTest, TheLoginSwitchWritesTheAutostartEntry) {
  presenter.setOpenAtLogin(true);
  EXPECT_TRUE(presenter.openAtLogin());
  EXPECT_TRUE(openAtLogin());
  std::ifstream entry(loginItemPath());
  const std::string text((std::istreambuf_iterator<char>(entry)), {});
  EXPECT_NE(text.find("--autostart"), std::string::npos);
  presenter.setOpenAtLogin(false);
  EXPECT_FALSE(openAtLogin());
  EXPECT_TRUE(presenter.loginCaption().isEmpty());
}

TEST_F(SettingsPresenterTest, AnAutostartFolderThatCannotBeWrittenTurnsTheSwitchBackOnce) {
  // A file where the folder belongs (permissions do not stop root).
  const std::filesystem::path folder = std::filesystem::path(loginItemPath()).parent_path();
  std::filesystem::create_directories(folder.parent_path());
  std::ofstream(folder) << "not a folder";
  int calls = 0;
  LoginItem counted = LoginItem::system();
  counted.change = [&calls, change = counted.change](bool on) {
    ++calls;
    return change(on);
  };
  SettingsPresenter switching{*model, updates, counted};
  switching.setOpenAtLogin(true);
  EXPECT_FALSE(switching.openAtLogin());
  EXPECT_FALSE(switching.loginCaption().isEmpty());
  // The switch shown back off is no second change.
  switching.setOpenAtLogin(false);
  EXPECT_EQ(calls, 1);
}

TEST_F(SettingsPresenterTest, AlertsFollowThePermission) {
  auto center = std::make_shared<bltest::RecordingNotificationCenter>();
  SettingsPresenter presenter{*model, updates, LoginItem::system(), center};
  center->granted = false;
  presenter.setAlerts(true);
  EXPECT_FALSE(presenter.alerts());
  EXPECT_EQ(stored("notificationsEnabled"), QStringLiteral("false"));
  center->granted = true;
  presenter.setAlerts(true);
  EXPECT_TRUE(presenter.alerts());
  EXPECT_TRUE(fakes.prefs->notificationsEnabled());
  presenter.setAlerts(false);
  EXPECT_FALSE(fakes.prefs->notificationsEnabled());
}

TEST_F(SettingsPresenterTest, AlertsWithoutANotificationServiceStayOff) {
  presenter.setAlerts(true);
  EXPECT_FALSE(presenter.alerts());
  EXPECT_FALSE(fakes.prefs->notificationsEnabled());
}

TEST_F(SettingsPresenterTest, FullDiskAccessOffShowsInAmberFromTheProbe) {
  fakes.access->granted = false;
  EXPECT_EQ(presenter.accessText(), QStringLiteral("Off"));
  EXPECT_EQ(presenter.accessSafety(), QStringLiteral("review"));
}

TEST_F(SettingsPresenterTest, ExclusionsAreStoredWholeAndShownWithATilde) {
  const std::string home = fakes.user->home;
  presenter.addChosenFolders({home + "/movies", home + "/Movies", "/srv/data"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(fakes.prefs->exclusions(),
            (std::vector<std::string>{home + "/Movies", home + "/movies", "/srv/data"}));
  ASSERT_EQ(presenter.exclusionRows()->count(), 3);
  EXPECT_EQ(presenter.exclusionRows()->get(0).value("shown").toString(),
            QStringLiteral("~/Movies"));
  EXPECT_EQ(presenter.exclusionRows()->get(0).value("path").toString(),
            QString::fromStdString(home + "/Movies"));

  // Remove keeps the selection; pressed again it changes nothing.
  presenter.setSelection(QString::fromStdString(home + "/movies"));
  EXPECT_TRUE(presenter.canRemove());
  presenter.removeSelected();
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(fakes.prefs->exclusions(), (std::vector<std::string>{home + "/Movies", "/srv/data"}));
  EXPECT_EQ(presenter.selection(), QString::fromStdString(home + "/movies"));
  presenter.removeSelected();
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(presenter.exclusionRows()->count(), 2);

  // A name that is not valid UTF-8 is refused with a message, and nothing is stored.
  presenter.addChosenFolders({"/srv/caf\xE9", "/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_FALSE(presenter.exclusionMessage().isEmpty());
  EXPECT_EQ(fakes.prefs->exclusions(), (std::vector<std::string>{home + "/Movies", "/srv/data"}));
  // The next good addition clears the message.
  presenter.addChosenFolders({"/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_TRUE(presenter.exclusionMessage().isEmpty());
  EXPECT_EQ(fakes.prefs->exclusions(),
            (std::vector<std::string>{home + "/Movies", "/opt", "/srv/data"}));
}

// A list that could not be saved is not shown as if it were: the tab lists what the file holds,
// says why, and marks an exclusion that names no folder as not applied.
TEST_F(SettingsPresenterTest, TheExclusionsTabShowsOnlyWhatWasStoredAndWhatApplies) {
  const std::string home = fakes.user->home;
  ASSERT_EQ(fakes.prefs->setExclusions({"~/Music", "$HOME/Videos", "Videos", "/srv"}), 0);
  presenter.reload();
  ASSERT_EQ(presenter.exclusionRows()->count(), 4);
  std::vector<QString> notes;
  for (int i = 0; i < 4; ++i)
    notes.push_back(presenter.exclusionRows()->get(i).value("note").toString());
  EXPECT_EQ(notes,
            (std::vector<QString>{{}, {}, QStringLiteral("Not applied: not a full path"), {}}));

  const std::string folder = baylark::parentFolder(Prefs::filePath());
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "a file where the settings folder should be";
  presenter.addChosenFolders({"/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(presenter.exclusionRows()->count(), 0) << "nothing is stored";
  EXPECT_TRUE(presenter.exclusionMessage().contains(QStringLiteral("Not a directory")))
      << presenter.exclusionMessage().toStdString();
  std::filesystem::remove(folder);
  presenter.addChosenFolders({"/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_TRUE(presenter.exclusionMessage().isEmpty());
  EXPECT_EQ(fakes.prefs->exclusions(), std::vector<std::string>{"/opt"});
}

// A list longer than the settings file may hold is refused whole, with the reason, and the tab
// lists what is stored: never a list that the next read would lose.
TEST_F(SettingsPresenterTest, AListTooLongToSaveIsRefusedWithItsReason) {
  ASSERT_EQ(fakes.prefs->setExclusions({"/srv/kept"}), 0);
  std::vector<std::string> chosen;
  for (size_t bytes = 0; bytes <= Prefs::readLimit; bytes += 100)
    chosen.push_back("/srv/archive/" + std::string(80, 'x') + "/" + std::to_string(bytes));
  presenter.addChosenFolders(chosen);
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(presenter.exclusionMessage(),
            QStringLiteral("This list is too long to save: the settings file may hold 8.39 MB at "
                           "most. The list shows what is saved."));
  EXPECT_EQ(fakes.prefs->exclusions(), std::vector<std::string>{"/srv/kept"});
  ASSERT_EQ(presenter.exclusionRows()->count(), 1);
  presenter.addChosenFolders({"/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_TRUE(presenter.exclusionMessage().isEmpty());
  EXPECT_EQ(fakes.prefs->exclusions(), (std::vector<std::string>{"/opt", "/srv/kept"}));
}

TEST_F(SettingsPresenterTest, AnExcludedFolderGoneFromDiskStaysListed) {
  fakes.prefs->setExclusions({"/nowhere/at/all"});
  presenter.reload();
  EXPECT_EQ(presenter.exclusionRows()->count(), 1);
}

TEST_F(SettingsPresenterTest, TheAboutTabShowsTheVersionAndHidesUnsetLinks) {
  EXPECT_EQ(presenter.versionLine(), QString::fromStdString("Version " + ModelEnv::appVersion()));
  // The default build links the project's own site, privacy page and support address.
  ASSERT_EQ(presenter.links().size(), 3);
  EXPECT_EQ(presenter.links()[0].toMap().value("address").toString(),
            QStringLiteral("https://baylark.app"));
  EXPECT_EQ(presenter.links()[1].toMap().value("address").toString(),
            QStringLiteral("https://baylark.app/privacy"));
  EXPECT_EQ(presenter.links()[2].toMap().value("address").toString(),
            QStringLiteral("mailto:support@baylark.app"));
  presenter.setAddresses({});
  EXPECT_TRUE(presenter.links().isEmpty());
  presenter.setAddresses({"https://example.org", "https://example.org/privacy", ""});
  ASSERT_EQ(presenter.links().size(), 2);
  EXPECT_EQ(presenter.links()[1].toMap().value("title").toString(), QStringLiteral("Privacy"));
}

// A change made while the settings file cannot be used as it stands is kept in memory, and the
// window says so beside that control alone, until the file takes it.
TEST_F(SettingsPresenterTest, AChangeKeptWhileTheFileIsHeldSaysItWaitsBesideItsControl) {
  const std::string damaged = "[General]\nexclusions=/srv/keep\nnot a setting\n";
  std::filesystem::create_directories(baylark::parentFolder(Prefs::filePath()));
  std::ofstream(Prefs::filePath()) << damaged;
  ASSERT_TRUE(fakes.prefs->held());
  EXPECT_TRUE(presenter.waitingNotes().isEmpty()) << "nothing changed yet";
  presenter.setPlaySounds(false);
  EXPECT_FALSE(presenter.playSounds());
  EXPECT_EQ(presenter.waitingNotes().keys(), QStringList{"playSounds"});
  EXPECT_TRUE(presenter.waitingNotes()
                  .value("playSounds")
                  .toString()
                  .contains(QStringLiteral("lost if Baylark quits first")));
  presenter.addChosenFolders({"/opt"});
  fakes.executor->runUntilIdle(); // stored off the main thread
  EXPECT_EQ(presenter.waitingNotes().keys(), (QStringList{"exclusions", "playSounds"}));
  EXPECT_TRUE(presenter.exclusionMessage().isEmpty()) << "kept, not refused";

  // Mended by hand: the file takes both changes, and nothing waits.
  std::ofstream(Prefs::filePath()) << "[General]\nexclusions=/srv/keep\n";
  EXPECT_FALSE(fakes.prefs->held());
  // Read whole each time: QSettings would answer from what it read of the file before.
  ASSERT_TRUE(bltest::waitUntil([] {
    return bltest::readFile(Prefs::filePath()).find("playSounds=false") != std::string::npos;
  }));
  EXPECT_TRUE(presenter.waitingNotes().isEmpty());
  EXPECT_EQ(fakes.prefs->exclusions(), (std::vector<std::string>{"/opt", "/srv/keep"}));
}
