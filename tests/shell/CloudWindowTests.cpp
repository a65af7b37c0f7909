#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "CloudPresenter.h"
#include "support/ShellWindow.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

using namespace baylark;
using bltest::file;
using bltest::writeFile;

// The Keep in the Cloud screen in the real window over a scanned fixture, under an X server of
// its own, reached as a user reaches it: the sidebar's row, then keys with no click before.
// With the cloud fakes its roots are folders of the test's home; with the live services of this
// system it finds none and shows its empty state. Screenshots in light and dark go under the
// build folder.
namespace {

class CloudWindow : public bltest::ShellWindowIn {
protected:
  CloudWindow() { fakes.user->home = home; }
  ~CloudWindow() override { close(); }

  // A downloaded, uploaded file of the sync service (or one still uploading).
  void synced(const std::string &relative, size_t bytes, bool uploading = false) {
    const std::string path = home + "/" + relative;
    writeFile(path, std::string(bytes, 'c'));
    fakes.ubiquity->set(
        path, bltest::syncedValues(UbiquityValues::Downloading::current, !uploading, uploading));
  }
  void open(ModelEnv env) {
    makeShell(std::move(env));
    openWindow();
    bltest::showTree(*model, bltest::buildTree(dir.path(), {file("Photos/beach.jpg", 2'500'000),
                                                            file("notes.txt", 40'000)}));
    ASSERT_TRUE(ui.show());
    clickSidebar("Keep in the Cloud");
    ASSERT_EQ(route(), QStringLiteral("cloud"));
  }
  QQuickItem *item(const QString &name) const { return ui.find(name, bltest::Seen::shown); }
  CloudPresenter &cloud() const { return *shell->windowModel().cloudPresenter(); }

  bltest::TempDir dir;
  std::string home = bltest::realPath(dir.path());
};

} // namespace

TEST_P(CloudWindow, TheSidebarOpensTheCloudRootsAndKeysWorkThemWithoutAClick) {
  const std::string drive = "Library/Mobile Documents/com~apple~CloudDocs/";
  synced(drive + "Documents/Thesis.pdf", 2'400'000);
  synced(drive + "Documents/Budget.ods", 300'000);
  synced(drive + "Photos/2024/IMG_0001.jpg", 3'100'000);
  synced(drive + "Photos/2024/IMG_0002.jpg", 2'900'000);
  synced(drive + "Notes.txt", 120'000);
  synced(drive + "Draft.odt", 450'000, true);
  synced("Library/CloudStorage/Dropbox/Shared/Plans.zip", 1'800'000);
  synced("Library/CloudStorage/OneDrive-Work/Reports/Q4.xlsx", 600'000);
  ASSERT_NO_FATAL_FAILURE(open(fakes.env()));
  ASSERT_EQ(cloud().cardValues().size(), 3u);
  EXPECT_EQ(cloud().cardValues()[0].name, "iCloud Drive");
  EXPECT_EQ(cloud().cardValues()[0].uploading.substr(0, 6), "451 kB");

  // Keys, no click: the filter has the keys; Tab walks on to the first card's buttons.
  EXPECT_EQ(focused(), QStringLiteral("cloudFilter"));
  ui.key(Qt::Key_Down);
  EXPECT_EQ(cloud().filter(), 1) << "30 days";
  ui.key(Qt::Key_Up);
  EXPECT_EQ(cloud().filter(), 0);
  ASSERT_TRUE(tabTo(QStringLiteral("cloudExpand"), 4)) << focused().toStdString();
  ui.key(Qt::Key_Space);
  ASSERT_TRUE(cloud().cardValues()[0].expanded);
  ASSERT_NE(item(QStringLiteral("cloudFolder:Photos")), nullptr);
  ASSERT_NE(item(QStringLiteral("cloudFolder:Files at the top level")), nullptr);
  shot("cloud");

  if (appearance() != "light")
    return;
  // Its confirm button is "Remove Downloads".
  cancelByKeys(
      "cloudRemoveAll", [this] { return cloud().confirmation().shown; }, "cloud-confirm");
  EXPECT_TRUE(fakes.cloudEvictor->calls.empty());
}

TEST_P(CloudWindow, OnThisSystemNoRootIsFoundAndTheEmptyStateShows) {
  ModelEnv env = fakes.env();
  env.ubiquity = ModelEnv().ubiquity; // the live service: no sync service on Linux
  synced("Library/CloudStorage/Dropbox/Shared/Plans.zip", 1'800'000);
  ASSERT_NO_FATAL_FAILURE(open(env));
  EXPECT_EQ(cloud().notice(), CloudPresenter::Notice::NoRoots);
  EXPECT_EQ(cloud().placeholder().detail,
            QStringLiteral("No cloud service on this computer keeps files "
                           "online-only, so there is nothing to keep in "
                           "the cloud."));
  ASSERT_NE(item(QStringLiteral("cloudEmpty")), nullptr);
  EXPECT_EQ(item(QStringLiteral("cloudCard:Dropbox")), nullptr);
  shot("cloud-empty");
}

// Opened by Return in the sidebar with nothing to filter, the screen leaves the keys on its row,
// which draws its ring; the filter takes them only when it shows.
TEST_P(CloudWindow, OpenedByReturnWithNothingToFilterItsRowKeepsTheKeysAndTheRing) {
  ModelEnv env = fakes.env();
  env.ubiquity = ModelEnv().ubiquity;
  makeShell(std::move(env));
  openWindow();
  bltest::showTree(*model, bltest::buildTree(dir.path(), {file("notes.txt", 40'000)}));
  ASSERT_TRUE(ui.show());
  ASSERT_TRUE(returnOnSidebarRow(QStringLiteral("Keep in the Cloud")));
  ASSERT_EQ(route(), QStringLiteral("cloud"));
  EXPECT_EQ(cloud().notice(), CloudPresenter::Notice::NoRoots);
  EXPECT_EQ(focused(), QStringLiteral("sidebarList"));
  const std::function<bool(QQuickItem *)> ringed = [&](QQuickItem *under) {
    const QList<QQuickItem *> children = under->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) {
      return (child->objectName() == QStringLiteral("focusRing") && child->isVisible()) ||
             ringed(child);
    });
  };
  EXPECT_TRUE(ringed(window->activeFocusItem())) << "the row draws no ring";
  shot("cloud-empty-by-return");
}

INSTANTIATE_TEST_SUITE_P(Appearances, CloudWindow, ::testing::Values("light", "dark"));
