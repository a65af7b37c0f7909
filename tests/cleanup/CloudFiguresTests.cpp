/*
 * Feeds hand-made roots and items to the functions that decide what the cloud screen lists, says
 * and removes, and compares the results; the tests themselves create no files and open no window.
 * Small builders make a root, its items and a scan, and scans go into a table keyed by the root's
 * url. evaluateCloud turns roots, table, day filter and clock into the indices to list plus a
 * summary per root; cloudCard turns one root and its summary into display text, and cloudSelection
 * reads the table again to pick the paths to evict. The clock is a parameter, so cut-offs can be
 * checked to the second.
 */
#include <gtest/gtest.h>

#include "CloudFigures.h"

using namespace baylark;
using Case = CloudRoot::Kind::Case;
using State = CloudItem::State;

// The Keep in the Cloud screen's rules over plain roots and scans.
namespace {

constexpr double now = 1'800'000'000;
constexpr double day = 86'400;

// Only an iCloudAppData root gets an identifier made from its name, such as "org.example.Notes";
// the other kinds carry an empty one.
CloudRoot rootOf(const std::string &path, Case kind, const std::string &name,
                 CloudProvider provider = CloudProvider::iCloud,
                 std::optional<std::string> account = std::nullopt) {
  return {path,
          provider,
          {kind, kind == Case::iCloudAppData ? "org.example." + name : ""},
          name,
          std::move(account)};
}

// The full path is built from the root's url, so cloudSelection's results can be compared with
// root.url + "/" + relative. By default an item is evictable and has no last use, which passes
// every day filter used here.
CloudItem itemOf(const CloudRoot &root, const std::string &relative, int64_t bytes,
                 State state = State::evictable, std::optional<double> lastUsed = std::nullopt) {
  return {root.url + "/" + relative, relative, bytes, lastUsed, false, state};
}

CloudScan scanOf(const CloudRoot &root, std::vector<CloudItem> items) {
  return CloudScan(root, std::move(items), 0, 0, 0, 0, 0);
}

// evaluation.visible holds indices into the roots, in the order they are listed, so this needs the
// same vector that was given to evaluateCloud.
std::vector<std::string> namesOf(const std::vector<CloudRoot> &roots,
                                 const CloudEvaluation &evaluation) {
  std::vector<std::string> names;
  for (const size_t i : evaluation.visible)
    names.push_back(roots[i].name);
  return names;
}

const CloudRoot drive =
    rootOf("/h/Library/Mobile Documents/com~apple~CloudDocs", Case::iCloudDrive, "iCloud Drive");
const CloudRoot notes =
    rootOf("/h/Library/Mobile Documents/iCloud~org~example~Notes", Case::iCloudAppData, "Notes");
const CloudRoot dropbox = rootOf("/h/Library/CloudStorage/Dropbox", Case::fileProvider, "Dropbox",
                                 CloudProvider::dropbox);
// The only root here with an account: it is shown as "OneDrive (Work)" on its card and in the
// confirmation title, while the root's own name stays "OneDrive".
const CloudRoot oneDrive = rootOf("/h/Library/CloudStorage/OneDrive-Work", Case::fileProvider,
                                  "OneDrive", CloudProvider::oneDrive, "Work");

} // namespace

// The limit is inclusive: 99,999,999 bytes keep the app folder off the list and exactly
// 100,000,000 put it on. It applies to app folders; other tests list Dropbox with 10 bytes.
TEST(CloudFigures, AppFolderIsListedFromOneHundredMillionEvictableBytes) {
  struct Row {
    int64_t bytes;
    bool listed;
  };
  for (const Row &row : {Row{99'999'999, false}, Row{100'000'000, true}, Row{0, false}}) {
    SCOPED_TRACE(row.bytes);
    const std::vector<CloudRoot> roots{notes};
    CloudScanTable scans;
    scans.emplace(notes.url, scanOf(notes, {itemOf(notes, "a.note", row.bytes)}));
    EXPECT_EQ(evaluateCloud(roots, scans, 0, now).visible.size(), row.listed ? 1u : 0u);
  }
}

// Notes was last used 100 days ago, so its 150,000,000 bytes count under the 30 and 90 day
// filters. Under 365 days they drop out, leaving 0 bytes, which is below the app folder limit.
// iCloud Drive stays listed with an empty scan.
TEST(CloudFigures, OneYearFilterHidesAnAppFolderUsedThisYear) {
  const std::vector<CloudRoot> roots{drive, notes};
  CloudScanTable scans;
  scans.emplace(drive.url, scanOf(drive, {}));
  scans.emplace(notes.url, scanOf(notes, {itemOf(notes, "a.note", 150'000'000, State::evictable,
                                                 now - 100 * day)}));
  struct Row {
    int days;
    std::vector<std::string> names;
  };
  // Notes comes first while its bytes count, because 150,000,000 is more than the drive's 0,
  // although the drive is first in roots.
  for (const Row &row : {Row{0, {"Notes", "iCloud Drive"}}, Row{30, {"Notes", "iCloud Drive"}},
                         Row{90, {"Notes", "iCloud Drive"}}, Row{365, {"iCloud Drive"}}}) {
    SCOPED_TRACE(row.days);
    EXPECT_EQ(namesOf(roots, evaluateCloud(roots, scans, row.days, now)), row.names);
  }
}

TEST(CloudFigures, UnscannedRootIsListedOnlyWhenItIsICloudDrive) {
  const std::vector<CloudRoot> roots{drive, notes, dropbox};
  // With an empty table every root is unscanned, and iCloud Drive alone survives.
  EXPECT_EQ(namesOf(roots, evaluateCloud(roots, {}, 0, now)),
            (std::vector<std::string>{"iCloud Drive"}));
  CloudScanTable scans;
  // An empty scan differs from no scan: Dropbox has nothing downloaded but is now listed, while
  // Notes is still without a scan and stays hidden.
  scans.emplace(dropbox.url, scanOf(dropbox, {}));
  EXPECT_EQ(namesOf(roots, evaluateCloud(roots, scans, 0, now)),
            (std::vector<std::string>{"iCloud Drive", "Dropbox"}))
      << "equal at 0 bytes: discovery order";
}

// Dropbox and OneDrive tie at 10 bytes and keep their order in roots. The drive has no scan,
// counts as 0 and moves from first to last.
TEST(CloudFigures, RootsSortByEvictableBytesStablyWithUnscannedAsZero) {
  const std::vector<CloudRoot> roots{drive, dropbox, oneDrive};
  CloudScanTable scans;
  scans.emplace(dropbox.url, scanOf(dropbox, {itemOf(dropbox, "a", 10)}));
  scans.emplace(oneDrive.url, scanOf(oneDrive, {itemOf(oneDrive, "b", 10)}));
  EXPECT_EQ(namesOf(roots, evaluateCloud(roots, scans, 0, now)),
            (std::vector<std::string>{"Dropbox", "OneDrive", "iCloud Drive"}));
  // emplace leaves an existing entry untouched, so the old scan has to be erased before the one
  // with 11 bytes can take its place.
  scans.erase(oneDrive.url);
  scans.emplace(oneDrive.url, scanOf(oneDrive, {itemOf(oneDrive, "b", 11)}));
  EXPECT_EQ(namesOf(roots, evaluateCloud(roots, scans, 0, now)),
            (std::vector<std::string>{"OneDrive", "Dropbox", "iCloud Drive"}));
  const CloudEvaluation evaluation = evaluateCloud(roots, scans, 0, now);
  // Summaries follow the order of roots, not the listed order: index 0 is the unscanned drive and
  // has no value, index 2 is OneDrive with its 11 bytes, though OneDrive is listed first.
  ASSERT_EQ(evaluation.summaries.size(), roots.size()) << "one summary per root";
  EXPECT_FALSE(evaluation.summaries[0].has_value());
  EXPECT_EQ(evaluation.summaries[2]->evictableBytes, 11);
}

TEST(CloudFigures, CardStatusLinesAndButtons) {
  struct Row {
    const char *what;
    std::optional<std::vector<CloudItem>> items; // none: no scan
    std::string status;
    std::string uploading;
    std::string size;
    bool checking;
  };
  // Sizes are in decimal units, 4000 bytes giving "4 kB", and a total of 0 bytes gives an empty
  // size even with two items. In the last row the 3,000,000 bytes waiting for upload count neither
  // as a downloaded item nor in the size; they appear only in the uploading line.
  const std::vector<Row> rows{
      {"no scan", std::nullopt, "Checking\u2026", "", "", true},
      {"nothing downloaded", std::vector<CloudItem>{}, "Everything is already in the cloud only",
       "", "", false},
      {"one item", std::vector<CloudItem>{itemOf(dropbox, "a", 4000)}, "1 downloaded item", "",
       "4 kB", false},
      {"items of 0 bytes", std::vector<CloudItem>{itemOf(dropbox, "a", 0), itemOf(dropbox, "b", 0)},
       "2 downloaded items", "", "", false},
      {"uploading",
       std::vector<CloudItem>{itemOf(dropbox, "a", 2'000'000),
                              itemOf(dropbox, "up", 3'000'000, State::waitingForUpload)},
       "1 downloaded item", "3 MB still uploading \u2014 kept on this computer", "2 MB", false},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    std::optional<CloudSummary> summary;
    // A row without items leaves the summary unset, which the card shows as checking. An empty
    // list still makes a summary, and the card then says that nothing is left to remove.
    if (row.items)
      summary = scanOf(dropbox, *row.items).summary(std::nullopt, now, 8, 20);
    // The third argument turns on the spinner and the fourth is the path of the open root. With
    // none open the card is closed, so its folder list stays empty whatever the summary holds.
    const CloudCard card = cloudCard(dropbox, summary, false, std::nullopt, {});
    EXPECT_EQ(card.status, row.status);
    EXPECT_EQ(card.uploading, row.uploading);
    EXPECT_EQ(card.size, row.size);
    EXPECT_EQ(card.checking, row.checking);
    EXPECT_EQ(card.expandLabel, "Show Items");
    EXPECT_TRUE(card.folders.empty());
  }
}

TEST(CloudFigures, OpenCardListsItsFoldersThenTheFilesAtTheTopLevel) {
  // Items are grouped by the first part of their relative path: the two Photos files add up to
  // 6,000,000 bytes, and top.pdf, which has no folder, goes to the top level row.
  const CloudSummary summary = scanOf(dropbox, {itemOf(dropbox, "Photos/a.jpg", 5'000'000),
                                                itemOf(dropbox, "Photos/b.jpg", 1'000'000),
                                                itemOf(dropbox, "Line\nbreak/c", 2'000'000),
                                                itemOf(dropbox, "top.pdf", 3'000'000)})
                                   .summary(std::nullopt, now, 8, 20);
  // The summary comes from Dropbox's scan, but the card belongs to OneDrive: name and open state
  // depend on the root passed in, the rows on the summary.
  const CloudCard card = cloudCard(oneDrive, summary, true, oneDrive.url, {});
  EXPECT_EQ(card.name, "OneDrive (Work)");
  EXPECT_TRUE(card.expanded);
  EXPECT_TRUE(card.evicting);
  EXPECT_EQ(card.expandLabel, "Hide Items");
  // The first value is the key that removal uses, the second the text shown, so the key keeps the
  // line break that the text replaces. The top level row has an empty key and comes last, although
  // its 3 MB exceed the 2 MB of the folder above it.
  const std::vector<CloudFolderRow> expected{
      {"Photos", "Photos", "folder.fill", "2 items", "6 MB"},
      {"Line\nbreak", "Line?break", "folder.fill", "1 item", "2 MB"},
      {"", "Files at the top level", "doc.on.doc", "1 item", "3 MB"},
  };
  EXPECT_EQ(card.folders, expected);
  EXPECT_TRUE(cloudCard(dropbox, summary, false, oneDrive.url, {}).folders.empty())
      << "another root is open";
}

// A line break becomes a question mark and an invalid byte becomes U+FFFD. This applies to the
// shown text alone; the path must stay byte for byte the same, or it would no longer match the
// root.
TEST(CloudFigures, NamesWithLineBreaksOrInvalidUtf8ShowOnOneLine) {
  const CloudRoot odd = rootOf("/h/Library/CloudStorage/Odd\n\xff", Case::fileProvider,
                               "Odd\nName\xff", CloudProvider::other);
  const CloudCard card = cloudCard(odd, std::nullopt, false, std::nullopt, {});
  EXPECT_EQ(card.name, "Odd?Name\uFFFD");
  EXPECT_EQ(card.path, odd.url) << "the key keeps the bytes";
  const CloudConfirmation asked =
      cloudConfirmation(CloudScreenState::Removal{odd, std::string("In\nside\xfe")}, {});
  EXPECT_EQ(asked.title, "Remove downloads in \u201CIn?side\uFFFD\u201D?");
}

TEST(CloudFigures, ConfirmationTitlesAndMessages) {
  struct Row {
    std::optional<CloudScreenState::Removal> removal;
    std::string title;
    std::string message;
  };
  // A removal without a folder means the whole root, while an empty folder string means just the
  // files at its top level. The last row shows that the title uses the root's name, "Other", and
  // the message the provider's, "Cloud".
  const std::vector<Row> rows{
      {std::nullopt, "", "The files stay in the cloud and download again when you open them."},
      {CloudScreenState::Removal{oneDrive, std::nullopt},
       "Remove all downloads of OneDrive (Work)?",
       "The files stay in OneDrive and download again when you open them."},
      {CloudScreenState::Removal{drive, std::string("Photos")},
       "Remove downloads in \u201CPhotos\u201D?",
       "The files stay in iCloud and download again when you open them."},
      {CloudScreenState::Removal{dropbox, std::string()}, "Remove downloads at the top of Dropbox?",
       "The files stay in Dropbox and download again when you open them."},
      {CloudScreenState::Removal{rootOf("/x", Case::fileProvider, "Other", CloudProvider::other),
                                 std::nullopt},
       "Remove all downloads of Other?",
       "The files stay in Cloud and download again when you open them."},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_EQ(cloudConfirmation(row.removal, {}), (CloudConfirmation{row.title, row.message}));
  }
}

TEST(CloudFigures, NoticeIsTheGateThenTheEmptyStateAfterTheLoad) {
  struct Row {
    bool access, noRoots, scanning;
    CloudNotice notice;
  };
  // Missing access wins over everything else, even during a scan. With access, the empty state
  // needs both no roots and no scan running, so it can't flash up while roots are still being
  // found.
  for (const Row &row :
       {Row{false, true, false, CloudNotice::accessGate},
        Row{false, false, true, CloudNotice::accessGate}, Row{true, true, true, CloudNotice::none},
        Row{true, true, false, CloudNotice::noRoots}, Row{true, false, false, CloudNotice::none}}) {
    SCOPED_TRACE(::testing::Message() << row.access << row.noRoots << row.scanning);
    EXPECT_EQ(cloudNotice(row.access, row.noRoots, row.scanning), row.notice);
  }
  EXPECT_EQ(cloudNoticeText(CloudNotice::accessGate, true, {}),
            (CloudNoticeText{"Full Disk Access needed", "lock.fill",
                             "Baylark needs Full Disk Access to see which cloud files are "
                             "downloaded, without the system asking for each service."}));
  EXPECT_EQ(cloudNoticeText(CloudNotice::noRoots, true, {}),
            (CloudNoticeText{"No cloud storage on this computer", "icloud.slash",
                             "Cloud services appear here when they sync files to this computer "
                             "and can keep them online-only."}));
  // No sync service at all (Linux): nothing ever appears, and the text says so.
  EXPECT_EQ(cloudNoticeText(CloudNotice::noRoots, false, {}),
            (CloudNoticeText{"No cloud storage on this computer", "icloud.slash",
                             "No cloud service on this computer keeps files online-only, so "
                             "there is nothing to keep in the cloud."}));
  EXPECT_EQ(cloudNoticeText(CloudNotice::none, true, {}), CloudNoticeText{});
}

TEST(CloudFigures, FilterChoicesAndTheirDays) {
  std::vector<std::string> labels;
  for (const int days : cloudFilterChoices())
    labels.push_back(cloudFilterLabel(days, {}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Any time", "30 days", "90 days", "1 year"}));
  // Zero days turns into no cut-off at all rather than a cut-off at the present moment.
  EXPECT_EQ(filterDays(0), std::nullopt);
  EXPECT_EQ(filterDays(30), 30);
  const CloudTexts texts = cloudTexts({});
  EXPECT_EQ(texts.busy, "Checking which files are downloaded\u2026");
  EXPECT_EQ(texts.footer, "Only files already safe in the cloud are removed from this computer. "
                          "Nothing is deleted.");
  EXPECT_EQ(texts.removeAll, "Remove Downloads");
  EXPECT_EQ(texts.removeOne, "Remove Download");
}

// With 30 days the cut-off lies 30 * 86,400 = 2,592,000 seconds before now. old.jpg is one second
// past it and is taken, edge.jpg lies exactly on it and is not. An item that was never used
// passes, and up.jpg is left out of every selection because it still waits for upload.
TEST(CloudFigures, SelectionFollowsTheFolderAndTheCutOff) {
  CloudScanTable scans;
  scans.emplace(
      dropbox.url,
      scanOf(dropbox, {itemOf(dropbox, "Photos/old.jpg", 30, State::evictable, now - 2'592'001),
                       itemOf(dropbox, "Photos/edge.jpg", 20, State::evictable, now - 2'592'000),
                       itemOf(dropbox, "top.pdf", 10, State::evictable, std::nullopt),
                       itemOf(dropbox, "Photos/up.jpg", 5, State::waitingForUpload)}));
  const auto select = [&](std::optional<std::string> folder, int days) {
    return cloudSelection(scans, {dropbox, std::move(folder)}, days, now);
  };
  EXPECT_EQ(select(std::nullopt, 0),
            (std::vector<std::string>{dropbox.url + "/Photos/old.jpg",
                                      dropbox.url + "/Photos/edge.jpg", dropbox.url + "/top.pdf"}));
  EXPECT_EQ(select(std::nullopt, 30),
            (std::vector<std::string>{dropbox.url + "/Photos/old.jpg", dropbox.url + "/top.pdf"}))
      << "strictly older than 2,592,000 s, or never used";
  // Folder and cut-off both apply: top.pdf falls out by folder, edge.jpg by age.
  EXPECT_EQ(select(std::string("Photos"), 30),
            (std::vector<std::string>{dropbox.url + "/Photos/old.jpg"}));
  // The empty string selects the top level and must not be treated like the missing folder above,
  // which selects the whole root.
  EXPECT_EQ(select(std::string(), 0), (std::vector<std::string>{dropbox.url + "/top.pdf"}));
  EXPECT_TRUE(cloudSelection(scans, {oneDrive, std::nullopt}, 0, now).empty()) << "no scan";
}
