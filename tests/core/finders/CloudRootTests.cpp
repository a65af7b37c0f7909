/*
 * These tests build home folders in temporary directories and check which cloud roots
 * CloudFiles::discoverRoots finds there, in what order and under which names. Discovery joins two
 * listings, Library/Mobile Documents for iCloud and Library/CloudStorage for other providers, and
 * asks a ubiquity source for shown names and for whether it is available at all. The later tests
 * check the pieces it relies on one by one: parsing of folder names, bundle identifiers, provider
 * values and the sort order.
 */
#include <gtest/gtest.h>
#include <unordered_set>

#include "CloudRoot.h"
#include "FakeCloud.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

namespace {

using Case = CloudRoot::Kind::Case;

// What a root looks like to the user, without the temporary path, which differs from run to run.
struct RootSummary {
  std::string folder; // last path component
  CloudProvider provider;
  Case kind;
  std::string payload;
  std::string displayName;
  bool operator==(const RootSummary &) const = default;
};

// The folder is what follows the last slash, so a root's url must not end in one.
std::vector<RootSummary> summarize(const std::vector<CloudRoot> &roots) {
  std::vector<RootSummary> out;
  for (const CloudRoot &r : roots)
    out.push_back({r.url.substr(r.url.rfind('/') + 1), r.provider, r.kind.kind, r.kind.payload,
                   r.displayName()});
  return out;
}

// Lets gtest print readable rows when two lists differ.
std::ostream &operator<<(std::ostream &os, const RootSummary &r) {
  return os << r.folder << " -> " << rawValue(r.provider) << " " << static_cast<int>(r.kind) << " "
            << r.payload << " \"" << r.displayName << "\"";
}

} // namespace

// Each group is sorted by display name, not by folder name.
TEST(CloudRoots, DiscoveryListsDriveThenAppFoldersThenProviderFoldersEachSorted) {
  TempDir home;
  const std::string mobile = home / "Library/Mobile Documents";
  const std::string storage = home / "Library/CloudStorage";
  for (const char *name : {"com~apple~CloudDocs", "iCloud~org~example~Notes",
                           "AB12CD34EF~com~example~zeta", "iCloud~com~example~Item10",
                           "iCloud~com~example~item2", ".iCloud~org~example~Hidden", "Notes"})
    bltest::makeDirs(mobile + "/" + name);
  // A plain file with a fitting name must not become a root. The same is tried in the storage
  // folder below.
  bltest::writeFile(mobile + "/iCloud~org~example~AFile", "not a folder");
  for (const char *name : {"OneDrive-Personal", "Dropbox - Team", "Box-Box", ".Trash",
                           "OneDrive-SharedLibraries-Example"})
    bltest::makeDirs(storage + "/" + name);
  bltest::writeFile(storage + "/GoogleDrive-file@example.com", "not a folder");

  bltest::FakeUbiquitySource source;
  // Direction marks and blanks around a shown name go.
  source.setDisplayName(mobile + "/iCloud~org~example~Notes",
                        " \u200E\u202AMy Notes\u202C\u200F\n");
  // A shown name equal to the folder's own name is no better than the bundle identifier.
  source.setDisplayName(mobile + "/AB12CD34EF~com~example~zeta", "AB12CD34EF~com~example~zeta");

  // item2 comes before Item10 because digits compare as numbers. "OneDrive (Example, shared
  // libraries)" comes before "OneDrive (Personal)", although the folder names sort the other way
  // round. The hidden folders are left out, and so is Notes, which yields no bundle identifier.
  const std::vector<RootSummary> expected = {
      {"com~apple~CloudDocs", CloudProvider::iCloud, Case::iCloudDrive, "", "iCloud Drive"},
      {"iCloud~com~example~item2", CloudProvider::iCloud, Case::iCloudAppData, "com.example.item2",
       "item2"},
      {"iCloud~com~example~Item10", CloudProvider::iCloud, Case::iCloudAppData,
       "com.example.Item10", "Item10"},
      {"iCloud~org~example~Notes", CloudProvider::iCloud, Case::iCloudAppData, "org.example.Notes",
       "My Notes"},
      {"AB12CD34EF~com~example~zeta", CloudProvider::iCloud, Case::iCloudAppData,
       "com.example.zeta", "zeta"},
      {"Box-Box", CloudProvider::box, Case::fileProvider, "Box-Box", "Box"},
      {"Dropbox - Team", CloudProvider::dropbox, Case::fileProvider, "Dropbox - Team",
       "Dropbox (Team)"},
      {"OneDrive-SharedLibraries-Example", CloudProvider::oneDrive, Case::fileProvider,
       "OneDrive-SharedLibraries-Example", "OneDrive (Example, shared libraries)"},
      {"OneDrive-Personal", CloudProvider::oneDrive, Case::fileProvider, "OneDrive-Personal",
       "OneDrive (Personal)"},
  };
  const auto roots = CloudFiles::discoverRoots(home.path(), source);
  EXPECT_EQ(summarize(roots), expected);
  // front() and back() need at least one root.
  ASSERT_FALSE(roots.empty());
  EXPECT_EQ(roots.front().url, mobile + "/com~apple~CloudDocs");
  EXPECT_EQ(roots.front().symbolName(), "icloud");
  EXPECT_EQ(roots.back().symbolName(), "cloud");
}

// The two listings are independent: trouble in the iCloud part must not hide the provider folders.
TEST(CloudRoots, DriveAsFileOrNoMobileDocumentsStillListsProviderFolders) {
  TempDir home;
  // A file stands where the Drive folder would be, so no Drive root may appear.
  bltest::writeFile(home / "Library/Mobile Documents/com~apple~CloudDocs", "a file");
  bltest::makeDirs(home / "Library/CloudStorage/Dropbox");
  const bltest::FakeUbiquitySource source;
  // The slash at the end of the home must not show up doubled in the root's url, which is compared
  // below.
  auto roots = CloudFiles::discoverRoots(home.path() + "/", source);
  ASSERT_EQ(roots.size(), 1u);
  EXPECT_EQ(roots[0].provider, CloudProvider::dropbox);
  EXPECT_EQ(roots[0].url, home / "Library/CloudStorage/Dropbox");
  EXPECT_EQ(roots[0].account, std::nullopt);

  TempDir bare;
  bltest::makeDirs(bare / "Library/CloudStorage/My Cloud-Home");
  roots = CloudFiles::discoverRoots(bare.path(), source);
  ASSERT_EQ(roots.size(), 1u);
  // A provider that is not known keeps the name from its folder, with the account in brackets.
  EXPECT_EQ(roots[0].displayName(), "My Cloud (Home)");
}

TEST(CloudRoots, EqualDisplayNamesKeepListingOrder) {
  TempDir home;
  // Listed in byte order: the blank (0x20) sorts before the dash.
  bltest::makeDirs(home / "Library/CloudStorage/Dropbox-Team");
  // Created second but expected first, so the result cannot come from the order of creation.
  bltest::makeDirs(home / "Library/CloudStorage/Dropbox - Team");
  const auto roots = CloudFiles::discoverRoots(home.path(), bltest::FakeUbiquitySource());
  ASSERT_EQ(roots.size(), 2u);
  // Both read "Dropbox (Team)". With equal names the sort must be stable, or the two could change
  // places between runs.
  EXPECT_EQ(roots[0].displayName(), roots[1].displayName());
  EXPECT_EQ(roots[0].kind.payload, "Dropbox - Team");
  EXPECT_EQ(roots[1].kind.payload, "Dropbox-Team");
}

// A home that cannot be listed is treated like an empty one and raises no error.
TEST(CloudRoots, EmptyOrUnlistableHomeGivesNoRoots) {
  TempDir home;
  const bltest::FakeUbiquitySource source;
  EXPECT_TRUE(CloudFiles::discoverRoots(home.path(), source).empty());
  EXPECT_TRUE(CloudFiles::discoverRoots(home / "missing", source).empty());
  EXPECT_TRUE(CloudFiles::discoverRoots(bltest::testHome(), source).empty());
}

// The source decides, not the folders: one that is not available gives no roots, whatever is on
// disk.
TEST(CloudRoots, OnLinuxTheLiveSourceFindsNoRootsEvenWhereTheFoldersExist) {
  TempDir home;
  bltest::makeDirs(home / "Library/Mobile Documents/com~apple~CloudDocs");
  bltest::makeDirs(home / "Library/CloudStorage/Dropbox");
  EXPECT_FALSE(liveUbiquitySource().isAvailable());
  EXPECT_TRUE(CloudFiles::discoverRoots(home.path()).empty());
  // The same home with a fake source gives both roots, which proves that the folders above were
  // good enough to be found.
  EXPECT_EQ(CloudFiles::discoverRoots(home.path(), bltest::FakeUbiquitySource()).size(), 2u);
}

// The first dash splits the name from the account. A known provider then gets its standard name,
// any other keeps its own.
TEST(CloudRoots, FileProviderFolderNamesParse) {
  struct Row {
    std::string folder;
    CloudProvider provider;
    std::string name;
    std::optional<std::string> account;
  };
  // "Nextcloud-me-at-home" splits into Nextcloud and me-at-home. An account that only repeats
  // "Box" is dropped, in any case, and so is an empty one. Special blanks and the soft hyphen are
  // ignored when matching a provider, but accents are not, so "Dröpbox" stays unknown. "-Home" has
  // nothing before the dash, so the whole folder name is used as the name.
  const std::vector<Row> rows = {
      {"Box-Box", CloudProvider::box, "Box", std::nullopt},
      {"BoxDrive-bOx", CloudProvider::box, "Box", std::nullopt},
      {"Box-Work", CloudProvider::box, "Box", "Work"},
      {"OneDrive-SharedLibraries-Example", CloudProvider::oneDrive, "OneDrive",
       "Example, shared libraries"},
      {"OneDrive-sharedlibraries-Acme Inc", CloudProvider::oneDrive, "OneDrive",
       "Acme Inc, shared libraries"},
      {"OneDrive-Personal", CloudProvider::oneDrive, "OneDrive", "Personal"},
      {"OneDrive-", CloudProvider::oneDrive, "OneDrive", std::nullopt},
      {"  Dropbox - Team \n", CloudProvider::dropbox, "Dropbox", "Team"},
      {"Dropbox", CloudProvider::dropbox, "Dropbox", std::nullopt},
      {"Google Drive-Work", CloudProvider::googleDrive, "Google Drive", "Work"},
      {"Google\u00A0Drive-Work", CloudProvider::googleDrive, "Google Drive", "Work"},
      {"One\u2009Drive-Personal", CloudProvider::oneDrive, "OneDrive", "Personal"},
      {"Drop\u00ADbox", CloudProvider::dropbox, "Dropbox", std::nullopt},
      {"GoogleDriveFS-a@example.com", CloudProvider::googleDrive, "Google Drive", "a@example.com"},
      {"DriveFS", CloudProvider::googleDrive, "Google Drive", std::nullopt},
      {"iCloud Drive-Me", CloudProvider::iCloud, "iCloud", "Me"},
      {"My Cloud-Home", CloudProvider::other, "My Cloud", "Home"},
      {"-Home", CloudProvider::other, "-Home", "Home"},
      {"Nextcloud-me-at-home", CloudProvider::other, "Nextcloud", "me-at-home"},
      {"Dröpbox-x", CloudProvider::other, "Dröpbox", "x"},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.folder);
    const auto parsed = CloudFiles::parseFileProviderFolderName(row.folder);
    EXPECT_EQ(parsed.provider, row.provider);
    EXPECT_EQ(parsed.name, row.name);
    EXPECT_EQ(parsed.account, row.account);
  }
}

// A leading "iCloud" or team id is removed, empty parts are dropped and the rest is joined with
// dots. At least two parts must remain.
TEST(CloudRoots, BundleIdentifierOfAppFolder) {
  // A team id is ten upper-case letters or digits. "AB12CD34EF~Notes" loses its team id and has
  // one part left, so it gives nothing, while "AB12CD34E~org" keeps both of its parts.
  const std::vector<std::pair<std::string, std::optional<std::string>>> rows = {
      {"iCloud~org~example~Notes", "org.example.Notes"},
      {"AB12CD34EF~org~example~Notes", "org.example.Notes"},
      {"org~example~Notes", "org.example.Notes"},
      {"~~org~~example~", "org.example"},
      {"ab12cd34ef~org~example", "ab12cd34ef.org.example"}, // lower case is no team id
      {"AB12CD34E~org", "AB12CD34E.org"},                   // nine characters neither
      {"Notes", std::nullopt},
      {"iCloud~Notes", std::nullopt},
      {"AB12CD34EF~Notes", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[folder, expected] : rows) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(CloudFiles::bundleIdentifierOfFolder(folder), expected);
  }
}

TEST(CloudRoots, ProviderValuesAndRawValueRoundTrip) {
  struct Row {
    CloudProvider provider;
    std::string raw, shown, symbol;
    std::optional<std::string> bundle;
  };
  const std::vector<Row> rows = {
      {CloudProvider::iCloud, "iCloud", "iCloud", "icloud", std::nullopt},
      {CloudProvider::dropbox, "dropbox", "Dropbox", "cloud", "com.getdropbox.dropbox"},
      {CloudProvider::oneDrive, "oneDrive", "OneDrive", "cloud", "com.microsoft.OneDrive"},
      {CloudProvider::googleDrive, "googleDrive", "Google Drive", "cloud", "com.google.drivefs"},
      {CloudProvider::box, "box", "Box", "cloud", "com.box.desktop"},
      {CloudProvider::other, "other", "Cloud", "cloud", std::nullopt},
  };
  // A new provider needs a row here, at the same place as in allCloudProviders, because the loop
  // compares the two by index.
  ASSERT_EQ(rows.size(), std::size(allCloudProviders));
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row &row = rows[i];
    EXPECT_EQ(allCloudProviders[i], row.provider);
    EXPECT_EQ(rawValue(row.provider), row.raw);
    EXPECT_EQ(cloudProviderFromRawValue(row.raw), row.provider);
    EXPECT_EQ(displayName(row.provider), row.shown);
    EXPECT_EQ(symbolName(row.provider), row.symbol);
    EXPECT_EQ(bundleIdentifier(row.provider), row.bundle);
  }
  // Raw values are case-sensitive: "Dropbox" is the shown name, the raw value is "dropbox".
  EXPECT_EQ(cloudProviderFromRawValue("Dropbox"), std::nullopt);
  EXPECT_EQ(cloudProviderFromRawValue(""), std::nullopt);
}

// Two roots with the same url but another account or kind are different, though their id is the
// same, as it is only the url.
TEST(CloudRoots, RootsHashAndCompareOverAllFields) {
  const CloudRoot a{"/h/x", CloudProvider::box, {Case::fileProvider, "Box-A"}, "Box", "A"};
  CloudRoot b = a;
  b.account.reset();
  CloudRoot c = a;
  c.kind.kind = Case::iCloudAppData;
  // a is put in twice and kept once; b and c each differ from it in a single field, which leaves
  // 3.
  std::unordered_set<CloudRoot> set{a, b, c, a};
  EXPECT_EQ(set.size(), 3u);
  EXPECT_EQ(a.id(), "/h/x");
  EXPECT_EQ(a.displayName(), "Box (A)");
  EXPECT_EQ(b.displayName(), "Box");
}

// Case is ignored and runs of digits compare by value: 2 is below 10, and 007 is below 8 despite
// its zeros. A name comes before a longer one that starts with it, and digits come before letters.
TEST(CloudRoots, LocalizedStandardOrder) {
  const std::vector<std::pair<std::string, std::string>> ascending = {
      {"item2", "Item10"}, {"a", "B"}, {"File 9", "file 10"}, {"x007", "x8"}, {"abc", "abcd"},
      {"Photos", "z"},     {"1", "a"},
  };
  for (const auto &[lower, higher] : ascending) {
    SCOPED_TRACE(lower + " < " + higher);
    EXPECT_TRUE(CloudFiles::localizedStandardLess(lower, higher));
    // Both directions are checked, since a comparison that holds both ways would break sorting.
    EXPECT_FALSE(CloudFiles::localizedStandardLess(higher, lower));
  }
  // Names that differ only in case are equal for the order, so neither is less than the other.
  EXPECT_FALSE(CloudFiles::localizedStandardLess("Notes", "notes"));
  EXPECT_FALSE(CloudFiles::localizedStandardLess("notes", "Notes"));
}
