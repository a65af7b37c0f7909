/*
 * Checks how a path on disk becomes a display name, a subtitle and a last-use date. Most tests
 * build a small tree in a TempDir, ask ItemInsights for one path and compare the whole
 * ItemInsight. compute works the answer out again on each call, while insight keeps it per path;
 * the counting metadata source makes that difference visible. The DesktopEntryMetadata tests use
 * real desktop entries and a recently-used.xbel file, which together supply an application's name
 * and date.
 */
#include <atomic>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "IsoDate.h"
#include "ItemInsights.h"
#include "support/TempDir.h"

using baylark::ApplicationMetadata;
using baylark::ApplicationRecord;
using baylark::ItemInsight;
using baylark::ItemInsights;

using bltest::setModified;

namespace {

// Gives the same answer for whatever identifier it is asked about and counts the questions. A test
// can thus prove that ItemInsights did not ask at all, or asked only once.
class CountingMetadata : public ApplicationMetadata {
public:
  // Mutable because record is const, and atomic so that lookups from several threads would still
  // be counted correctly.
  mutable std::atomic<int> calls{0};
  // Empty until a test sets it, which means that no application is known.
  std::optional<ApplicationRecord> answer;
  std::optional<ApplicationRecord> record(const std::string &) const override {
    ++calls;
    return answer;
  }
};

// Without an argument the insights get a fresh CountingMetadata that knows no application. The
// language is fixed to "en", so the expected subtitles can be written out literally.
ItemInsights englishInsights(std::shared_ptr<const ApplicationMetadata> apps = nullptr) {
  return ItemInsights(apps ? apps : std::make_shared<CountingMetadata>(), "en");
}

// The members are inserted as raw XML, so a caller has to write entities such as &amp; itself.
std::string devicePlist(const std::string &members) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\">\n<dict>\n" +
         members + "</dict>\n</plist>\n";
}

} // namespace

TEST(ItemInsights, SimulatorDeviceShowsItsNameRuntimeAndLastUse) {
  struct Case {
    std::string runtime, subtitle;
  };
  // The subtitle comes from the last dot-separated part: its first hyphen becomes a space and the
  // later ones become dots, so "watchOS-10-2-1" gives "watchOS 10.2.1". An identifier without the
  // long prefix works too, and one without a version gives just the platform name.
  const std::vector<Case> cases = {
      {"com.apple.CoreSimulator.SimRuntime.iOS-17-2", "iOS 17.2"},
      {"com.apple.CoreSimulator.SimRuntime.watchOS-10-2-1", "watchOS 10.2.1"},
      {"tvOS-17-0", "tvOS 17.0"},
      {"com.apple.CoreSimulator.SimRuntime.xrOS", "xrOS"},
  };
  bltest::TempDir temp;
  for (const Case &c : cases) {
    // The subtitle doubles as the folder name, which gives each case its own device inside the one
    // TempDir.
    const std::string device = temp / ("Library/Developer/CoreSimulator/Devices/" + c.subtitle);
    // The nested name inside deviceType comes before the device's own, so a reader that took the
    // first key called name at any depth would return "nested, ignored". The ampersand entity has
    // to arrive decoded in the result.
    bltest::writeFile(device + "/device.plist",
                      devicePlist("<key>UDID</key><string>1F0A</string>\n"
                                  "<key>deviceType</key><dict><key>name</key>"
                                  "<string>nested, ignored</string></dict>\n"
                                  "<key>name</key><string>iPhone 15 &amp; Co</string>\n"
                                  "<key>runtime</key><string>" +
                                  c.runtime +
                                  "</string>\n"
                                  "<key>lastUsedAt</key><date>2026-12-01T09:30:00Z</date>\n"
                                  "<key>isDeleted</key><false/>\n"));
    const ItemInsight expected{"iPhone 15 & Co", c.subtitle,
                               *baylark::parseIsoDate("2026-12-01T09:30:00Z")};
    EXPECT_EQ(englishInsights().compute(device), expected) << c.runtime;
  }
}

// The place under CoreSimulator/Devices decides that an item is a device. If its property list
// cannot be used, the answer is empty; "Missing.app" must not fall through to the application
// lookup because of its suffix.
TEST(ItemInsights, DeviceWithoutReadablePropertyListIsEmptyEvenWhenNamedLikeAnApp) {
  bltest::TempDir temp;
  const std::string devices = temp / "CoreSimulator/Devices";
  bltest::makeDirs(devices + "/Missing.app");
  // A property list in the binary format, which yields no insight. The length counts the 8
  // characters of the signature and the 3 bytes after it, so it has to change together with the
  // literal.
  bltest::writeFile(devices + "/Binary/device.plist", std::string("bplist00\xd1\x01\x02", 11));
  bltest::writeFile(devices + "/Array/device.plist",
                    "<plist version=\"1.0\"><array><string>x</string></array></plist>");
  // The string element is never closed. Nothing read before the XML error may leak into the
  // insight, not even the name.
  bltest::writeFile(devices + "/Broken/device.plist",
                    "<plist version=\"1.0\"><dict><key>name</key><string>x</dict></plist>");
  auto apps = std::make_shared<CountingMetadata>();
  // A filled answer exposes a wrong lookup in two ways: the insight would not be empty, and the
  // call count would leave zero.
  apps->answer = ApplicationRecord{"Should not be asked", std::nullopt};
  ItemInsights insights(apps, "en");
  for (const char *item : {"Missing.app", "Binary", "Array", "Broken"})
    EXPECT_TRUE(insights.compute(devices + "/" + item).isEmpty()) << item;
  EXPECT_EQ(apps->calls, 0);
}

// A value of the wrong type costs only its own field: the integer runtime drops the subtitle,
// while the name and the date survive.
TEST(ItemInsights, DeviceWithNumericRuntimeHasNoSubtitle) {
  bltest::TempDir temp;
  const std::string device = temp / "CoreSimulator/Devices/A";
  bltest::writeFile(device + "/device.plist",
                    devicePlist("<key>name</key><string>iPad</string>"
                                "<key>runtime</key><integer>17</integer>"
                                "<key>lastUsedAt</key><date>2026-01-02T03:04:05Z</date>"));
  const ItemInsight expected{"iPad", std::nullopt, *baylark::parseIsoDate("2026-01-02T03:04:05Z")};
  EXPECT_EQ(englishInsights().compute(device), expected);
}

// The name is the folder name without ".avd" and with underscores turned into spaces. The last use
// is the newest date among certain entries inside the folder.
TEST(ItemInsights, AndroidEmulatorImageShowsFriendlyNameAndLastUse) {
  bltest::TempDir temp;
  const std::string avd = temp / ".android/avd/Pixel_7_API_34.avd";
  bltest::makeDirs(avd);
  ItemInsights insights = englishInsights();
  // An empty image folder has no last use, although the folder itself carries a modification date.
  const ItemInsight bare = insights.compute(avd);
  EXPECT_EQ(bare, (ItemInsight{"Pixel 7 API 34", "Android emulator", std::nullopt}));

  bltest::writeFile(avd + "/config.ini", "hw.lcd.width=1080\n");
  bltest::makeDirs(avd + "/snapshots");
  bltest::writeFile(avd + "/userdata-qemu.img", "data");
  // Dates are set after everything has been written, since writing a file would stamp it with the
  // current time. The newest date, 1'760'000'000, sits on the snapshots folder in the middle, so
  // neither the first nor the last entry can win by position.
  setModified(avd + "/config.ini", 1'700'000'000);
  setModified(avd + "/snapshots", 1'760'000'000);
  setModified(avd + "/userdata-qemu.img", 1'750'000'000);
  // The same object saw this folder without a date a moment ago. It finds the new one because
  // compute does not answer from the cache.
  EXPECT_EQ(insights.compute(avd).lastUsed, 1'760'000'000);

  EXPECT_TRUE(insights.compute(avd + "/").isEmpty()); // a trailing slash is not ".avd"
  // An emulator image needs no application lookup, so a null metadata source is enough here. The
  // language given to the constructor selects the subtitle.
  EXPECT_EQ(ItemInsights(nullptr, "fr").compute(avd).subtitle, "Émulateur Android");
}

// The insight comes from the path text alone, as the test creates no such folder: "iOS_21A342"
// becomes "iOS 21A342". There is no last use for a runtime.
TEST(ItemInsights, SimulatorRuntimeFolderShowsItsVersion) {
  const ItemInsight insight =
      englishInsights().compute("/Library/Developer/CoreSimulator/Volumes/iOS_21A342");
  EXPECT_EQ(insight, (ItemInsight{"iOS 21A342", "Simulator runtime", std::nullopt}));
}

// Near misses and odd input: ".avd" in the middle of a name does not count, and an empty or
// relative path gives an empty insight.
TEST(ItemInsights, OtherFoldersAreEmpty) {
  for (const char *path : {"/home/ann/Projects", "/home/ann/x.avd.zip", "", "relative"})
    EXPECT_TRUE(englishInsights().compute(path).isEmpty()) << path;
}

TEST(ItemInsights, AskingTwiceComputesOnce) {
  auto apps = std::make_shared<CountingMetadata>();
  apps->answer = ApplicationRecord{"Krita", 1'760'000'000};
  ItemInsights insights(apps, "en");
  // The path goes through insight, so the second question is answered from the cache and the count
  // stays at 1.
  const ItemInsight first = insights.insight("/home/ann/Applications/krita.AppImage");
  const ItemInsight second = insights.insight("/home/ann/Applications/krita.AppImage");
  EXPECT_EQ(first, (ItemInsight{"Krita", std::nullopt, 1'760'000'000}));
  EXPECT_EQ(second, first);
  EXPECT_EQ(apps->calls, 1);
  // The test and the insights share one metadata object, so the reset takes effect at once. The
  // new path raises the count from 1 to 2 and its repetition adds nothing; a cache that took an
  // empty insight for a missing one would reach 3.
  apps->answer.reset(); // an empty insight is cached too
  EXPECT_TRUE(insights.insight("/opt/Other.app").isEmpty());
  EXPECT_TRUE(insights.insight("/opt/Other.app").isEmpty());
  EXPECT_EQ(apps->calls, 2);
}

TEST(DesktopEntryMetadata, ApplicationNameAndLastUseComeFromTheDesktop) {
  bltest::TempDir temp;
  const std::string applications = temp / "share/applications";
  const std::string appImage = temp / "Applications/krita-5.2.AppImage";
  bltest::writeFile(appImage, "ELF");
  // An entry whose Exec names another program, so the right one has to be picked by its command.
  bltest::writeFile(applications + "/unrelated.desktop",
                    "[Desktop Entry]\nName=Editor\nExec=/usr/bin/editor %F\n");
  // The translated name and the name of the second group follow the plain one. A reader that let
  // the last match win would return "Krita DE" or "New". The Exec path is quoted and has to be
  // unquoted before it can equal the AppImage path.
  bltest::writeFile(applications + "/appimagekit-krita.desktop",
                    "[Desktop Entry]\nType=Application\nName=Krita\nName[de]=Krita DE\n"
                    "Exec=\"" +
                        appImage + "\" %U\n[Desktop Action New]\nName=New\n");
  // This export folder is not among the directories passed to DesktopEntryMetadata below, so the
  // entry has to be found from the path of the installed application itself.
  const std::string flatpak = temp / "flatpak";
  bltest::makeDirs(flatpak + "/app/org.gimp.GIMP/current");
  // Exec starts with the flatpak launcher, which says nothing about the application, so the
  // identifier org.gimp.GIMP has to link the folder, the entry and the usage history.
  bltest::writeFile(flatpak + "/exports/share/applications/org.gimp.GIMP.desktop",
                    "[Desktop Entry]\nName=GNU Image Manipulation Program\n"
                    "Exec=/usr/bin/flatpak run --branch=stable org.gimp.GIMP %U\n");
  const std::string xbel = temp / "recently-used.xbel";
  // Krita is registered under two bookmarks, in November with fractional seconds and in December
  // without; the later one must win. The other application is registered under its identifier, not
  // its display name.
  bltest::writeFile(
      xbel, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
            "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\">\n"
            "<bookmark href=\"file:///a.kra\"><info><metadata owner=\"http://freedesktop.org\">"
            "<bookmark:applications>"
            "<bookmark:application name=\"Krita\" exec=\"&apos;krita %u&apos;\" "
            "modified=\"2026-11-02T10:00:00.123456Z\" count=\"1\"/>"
            "<bookmark:application name=\"org.gimp.GIMP\" exec=\"&apos;gimp %u&apos;\" "
            "modified=\"2026-10-01T08:00:00Z\" count=\"3\"/>"
            "</bookmark:applications></metadata></info></bookmark>\n"
            "<bookmark href=\"file:///b.kra\"><info><metadata owner=\"http://freedesktop.org\">"
            "<bookmark:applications><bookmark:application name=\"Krita\" exec=\"x\" "
            "modified=\"2026-12-05T07:00:00Z\" count=\"1\"/>"
            "</bookmark:applications></metadata></info></bookmark>\n</xbel>\n");
  auto desktop = std::make_shared<baylark::DesktopEntryMetadata>(std::vector{applications}, xbel);
  ItemInsights insights(desktop, "en");

  EXPECT_EQ(insights.compute(appImage),
            (ItemInsight{"Krita", std::nullopt, *baylark::parseIsoDate("2026-12-05T07:00:00Z")}));
  EXPECT_EQ(insights.compute(flatpak + "/app/org.gimp.GIMP"),
            (ItemInsight{"GNU Image Manipulation Program", std::nullopt,
                         *baylark::parseIsoDate("2026-10-01T08:00:00Z")}));
  // The file exists, but no desktop entry runs it, so not even a name is made up from the file
  // name.
  bltest::writeFile(temp / "Applications/unknown.AppImage", "ELF");
  EXPECT_TRUE(insights.compute(temp / "Applications/unknown.AppImage").isEmpty());

  ::unlink(xbel.c_str()); // no history: a name and no last use
  // The same objects now answer without a date, so the history file must be looked at again after
  // the first question.
  EXPECT_EQ(insights.compute(appImage), (ItemInsight{"Krita", std::nullopt, std::nullopt}));
}

// Eight threads ask one shared object for the same eight paths, 50 rounds each, so first
// computations and cached answers overlap. Each thread collects 400 insights.
TEST(ItemInsights, ManyThreadsAskingGetTheSameAnswers) {
  bltest::TempDir temp;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; ++i) {
    paths.push_back(temp / ("avd/Device_" + std::to_string(i) + ".avd"));
    bltest::makeDirs(paths.back());
  }
  ItemInsights insights = englishInsights();
  std::vector<std::thread> threads;
  // All eight inner vectors exist before the first thread starts. Each thread appends only to its
  // own, so the test needs no lock.
  std::vector<std::vector<ItemInsight>> seen(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; ++round)
        for (const std::string &path : paths)
          seen[t].push_back(insights.insight(path));
    });
  // The answers may be read only after every thread has been joined.
  for (std::thread &thread : threads)
    thread.join();
  for (const auto &answers : seen)
    EXPECT_EQ(answers, seen.front());
  // Equal answers could all be equally empty, so one of them is checked for its content.
  EXPECT_EQ(seen.front().front().displayName, "Device 0");
}

TEST(DesktopEntryMetadata, RecentlyUsedRegistrationsAreReadOnceForEveryone) {
  bltest::TempDir temp;
  const std::string xbel = temp / "recently-used.xbel";
  // The values go into the XML unescaped, so the callers below pass the quotes as &apos; entities.
  const auto registration = [](const std::string &name, const std::string &exec,
                               const std::string &modified) {
    return "<bookmark:application name=\"" + name + "\" exec=\"" + exec + "\" modified=\"" +
           modified + "\" count=\"1\"/>\n";
  };
  // Each registration shows one way to find the program in exec. Quotes may enclose the whole
  // command, as in 'krita %u', or only a path, whose space must then survive. A leading env and
  // its assignments are skipped, which leaves "frob", and an empty exec gives an empty program.
  bltest::writeFile(
      xbel, "<xbel><bookmark href=\"file:///a\"><info><metadata><bookmark:applications>\n" +
                registration("Krita", "&apos;krita %u&apos;", "2026-11-02T10:00:00Z") +
                registration("Files", "&apos;/usr/bin/nautilus&apos; --new-window %u",
                             "2026-11-03T10:00:00Z") +
                registration("Quoted", "&apos;/opt/My App/run&apos; %u", "2026-11-04T10:00:00Z") +
                registration("Env", "env A=1 frob %u", "2026-11-05T10:00:00Z") +
                registration("Undated", "&apos;x %u&apos;", "yesterday") +
                registration("Bare", "", "2026-11-06T10:00:00Z") +
                "</bookmark:applications></metadata></info></bookmark></xbel>\n");
  // Holds the compared fields with a defaulted equality, so one expectation checks content, count
  // and order.
  struct Seen {
    std::string name, program;
    int64_t modified;
    bool operator==(const Seen &) const = default;
  };
  std::vector<Seen> seen;
  for (const auto &use : baylark::recentApplicationUses(xbel))
    seen.push_back({use.name, use.program, use.modified});
  const auto at = [](const char *date) { return *baylark::parseIsoDate(date); };
  EXPECT_EQ(seen, (std::vector<Seen>{
                      {"Krita", "krita", at("2026-11-02T10:00:00Z")},
                      {"Files", "/usr/bin/nautilus", at("2026-11-03T10:00:00Z")},
                      {"Quoted", "/opt/My App/run", at("2026-11-04T10:00:00Z")},
                      {"Env", "frob", at("2026-11-05T10:00:00Z")},
                      {"Bare", "", at("2026-11-06T10:00:00Z")},
                  }))
      << "a registration without a valid date is left out";
  // A missing file and an empty path both mean that there is no history, which is not an error.
  EXPECT_TRUE(baylark::recentApplicationUses(temp / "missing.xbel").empty());
  EXPECT_TRUE(baylark::recentApplicationUses("").empty());

  // The application's last use is found by its program, as GLib quotes it.
  const std::string applications = temp / "applications";
  // The entry is called Painter and the registration Krita, so the date can only be found through
  // the program. The entry has /usr/bin/krita and the registration plain krita, so a full path has
  // to match a bare name.
  bltest::writeFile(applications + "/org.kde.krita.desktop",
                    "[Desktop Entry]\nName=Painter\nExec=/usr/bin/krita %F\n");
  const baylark::DesktopEntryMetadata desktop({applications}, xbel);
  const auto record = desktop.record("/usr/bin/krita");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->displayName, "Painter");
  EXPECT_EQ(record->lastUsed, at("2026-11-02T10:00:00Z"));
}
