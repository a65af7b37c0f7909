#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "Prefs.h"
#include "platform/AccessProbe.h"
#include "support/ArrangeModel.h"
#include "support/ShellWindow.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;
using bltest::folder;

// What a Linux user reads: the real window over the real presenters, with this system's access
// probe and sync service (no permission gate, no cloud placeholders), every screen reached in
// turn, the menus, the review sheet and the settings window's tabs. Each shown text goes into one
// table (linux-words.txt in the build folder); none names what Linux does not have.
namespace {

const std::string home = "/home/tester";

// Words of the other platform, and of things this system has no such thing as.
const char *const foreignWords[] = {
    "menu bar", "Menu Bar", "Quick Look", "Full Disk Access", "iCloud",    "App Store", "Finder",
    "macOS",    "Mac",      "\u2318",     "System Settings",  "Macintosh", "simulators"};

// Words, not a symbol font's glyphs (private-use characters) or blanks.
bool isWords(const QString &text) {
  return std::any_of(text.begin(), text.end(), [](QChar c) {
    return !c.isSpace() && !(c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF);
  });
}

// The texts an item and everything shown below it display, in order.
void shownTexts(QQuickItem *item, std::vector<QString> &texts) {
  if (!item || !item->isVisible() || item->opacity() <= 0)
    return;
  for (const char *property : {"text", "title", "label", "placeholderText"}) {
    const QVariant value = item->property(property);
    if (value.typeId() == QMetaType::QString && isWords(value.toString()))
      texts.push_back(value.toString());
  }
  for (QQuickItem *child : item->childItems())
    shownTexts(child, texts);
}

class LinuxWords : public ::testing::Test, protected bltest::ShellWindow {
protected:
  LinuxWords() { bltest::useAppearance("light"); }
  // The shown texts of `root` under the heading `screen`.
  void read(const std::string &screen, QQuickItem *root) {
    std::vector<QString> texts;
    shownTexts(root, texts);
    std::set<QString> seen;
    for (const QString &text : texts)
      if (seen.insert(text).second)
        table.push_back({screen, text.simplified().toStdString()});
  }

  std::vector<std::pair<std::string, std::string>> table;
};

} // namespace

TEST_F(LinuxWords, NoScreenNamesWhatLinuxDoesNotHave) {
  ModelEnv env = fakes.env();
  env.access = std::make_shared<LinuxAccessProbe>(); // no permission gate
  env.ubiquity = ModelEnv().ubiquity;                // no sync service
  const auto tree = bltest::buildTree(
      home, {folder(".cache"), file(".cache/thumbnails/a.png", 40'000'000),
             file("Videos/trip.mp4", 900'000'000), file("Downloads/setup.iso", 300'000'000),
             file("Documents/notes.txt", 9'000)});
  fakes.scanners->push({{}, tree, std::nullopt});
  fakes.prefs->setHasSeenWelcome(true);
  makeShell(std::move(env));
  ASSERT_NO_FATAL_FAILURE(showWindow());
  bltest::arrange(*model).setPhase(Phase::home());
  ui.atRest();
  read("Home", window->contentItem());

  ASSERT_TRUE(scanned(model->env().homeTarget()));
  ui.atRest();
  const struct {
    const char *name;
    Screen screen;
    ViewMode mode = ViewMode::map;
  } screens[] = {
      {"Explore: map", Screen::Kind::explore, ViewMode::map},
      {"Explore: rings", Screen::Kind::explore, ViewMode::rings},
      {"Explore: list", Screen::Kind::explore, ViewMode::list},
      {"Free Up Space", Screen::Kind::reclaim},
      {"Caches", Screen::smart(StorageCategory::caches)},
      {"Apps category", Screen::smart(StorageCategory::apps)},
      {"System Data", Screen::Kind::systemData},
      {"Projects", Screen::Kind::projects},
      {"Downloads Cleanup", Screen::Kind::downloads},
      {"Uninstall Apps", Screen::Kind::apps},
      {"History", Screen::Kind::history},
      {"Storage Weather", Screen::Kind::trends},
      {"Keep in the Cloud", Screen::Kind::cloud},
  };
  for (const auto &s : screens) {
    model->showAs(s.mode);
    model->show(s.screen);
    if (s.screen.kind == Screen::Kind::explore)
      model->select(*tree->find(home + "/Videos/trip.mp4")); // the inspector shows
    ui.atRest();
    read(s.name, window->contentItem());
  }

  // The review sheet over a collected item, and the menus' commands.
  model->show(Screen::Kind::explore);
  model->showAs(ViewMode::map);
  model->collect(*tree->find(home + "/Downloads/setup.iso"));
  model->openReview();
  ui.atRest();
  read("Review sheet", window->contentItem());
  model->closeReview();
  for (QObject *object : window->findChildren<QObject *>()) {
    const QByteArray type = object->metaObject()->className();
    if (type.contains("Action") || type.contains("MenuBarItem") || type.contains("QQuickMenu"))
      for (const char *property : {"text", "title"})
        if (const QString text = object->property(property).toString(); !text.isEmpty())
          table.push_back({"Menus", text.toStdString()});
  }

  // The settings window's tabs.
  for (int tab = 0; tab < 3; ++tab) {
    QQuickWindow *settings = shell->openSettingsWindow(tab);
    ASSERT_NE(settings, nullptr);
    ui.atRest();
    read(std::string("Settings: ") + (tab == 0   ? "General"
                                      : tab == 1 ? "Exclusions"
                                                 : "About"),
         settings->contentItem());
  }

  std::ofstream out(std::string(BL_TEST_BINARY_DIR) + "/linux-words.txt");
  std::set<std::string> screensRead;
  for (const auto &[screen, text] : table) {
    out << screen << "\t" << text << "\n";
    screensRead.insert(screen);
    for (const char *word : foreignWords)
      EXPECT_EQ(text.find(word), std::string::npos) << screen << ": \"" << text << "\"";
  }
  EXPECT_EQ(screensRead.size(), std::size(screens) + 6) << "every screen showed some text";
  // What changed for Linux is there in its Linux words.
  const auto shows = [&](const std::string &screen, const std::string &text) {
    return std::any_of(table.begin(), table.end(),
                       [&](const auto &row) { return row.first == screen && row.second == text; });
  };
  EXPECT_TRUE(shows("Menus", "Preview"));
  EXPECT_TRUE(shows("Storage Weather", "Open at login, in the system tray"));
  EXPECT_TRUE(shows("Keep in the Cloud", "No cloud service on this computer keeps files "
                                         "online-only, so there is nothing to keep in the cloud."));
  EXPECT_TRUE(shows("Settings: About", "Website"));
}
