/*
 * Checks how names, file extensions and rule claims turn into storage categories. The first tests
 * need no files: they call the conversion functions and the static lookups of Categorizer with
 * tables of names and expected results. The fixture tests write files below a temporary folder,
 * scan it into a tree, build a Categorizer from that tree and a list of claims, and then ask about
 * nodes found by path. The files have to be written before the scan, as the tree is built from
 * what is on disk at that moment. A node's own category and the category its bytes count under in
 * totals can differ, and several tests pin down that difference.
 */
#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "Categorizer.h"
#include "Text.h"
#include "support/FixtureTree.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace bltest;
using SC = StorageCategory;

namespace {

// The path "~" is a mere filler: these tests attach the claim through the node number, and the
// category string is what decides the result.
RuleMatch matchOf(const std::string &id, const std::string &category, int node) {
  Rule rule = pathRule(id, "~");
  rule.category = category;
  return RuleMatch{rule, node};
}

} // namespace

// The rows follow the order of allStorageCategoryCases, since the loop compares the two by index.
// A new or moved category therefore needs the same change here.
TEST(StorageCategory, RawValuesAndLabels) {
  const std::vector<std::tuple<SC, std::string, std::string, std::string>> cases{
      {SC::apps, "apps", "Applications", "Applications"},
      {SC::developer, "developer", "Developer", "Développeur"},
      {SC::ai, "ai", "AI Models", "Modèles IA"},
      {SC::media, "media", "Photos & Media", "Photos et médias"},
      {SC::documents, "documents", "Documents", "Documents"},
      {SC::games, "games", "Games & 3D", "Jeux et 3D"},
      {SC::system, "system", "System", "Système"},
      {SC::caches, "caches", "Caches & Leftovers", "Caches et restes"},
      {SC::other, "other", "Other", "Autres"},
  };
  // Fatal on purpose: with different lengths, the loop below could index past the end of
  // allStorageCategoryCases.
  ASSERT_EQ(allStorageCategoryCases.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto &[category, raw, en, fr] = cases[i];
    EXPECT_EQ(allStorageCategoryCases[i], category);
    EXPECT_EQ(rawValue(category), raw);
    EXPECT_EQ(storageCategoryFromRawValue(raw), category);
    EXPECT_EQ(label(category), LocalizedText({{"en", en}, {"fr", fr}}));
  }
  // Raw values are matched with their exact case, and unknown text gives no value instead of
  // falling back to "other".
  EXPECT_FALSE(storageCategoryFromRawValue("Apps").has_value());
  EXPECT_FALSE(storageCategoryFromRawValue("").has_value());
}

TEST(StorageCategory, JsonFormIsTheRawValue) {
  for (const SC category : allStorageCategoryCases) {
    const nlohmann::json encoded = category;
    EXPECT_EQ(encoded, std::string(rawValue(category)));
    EXPECT_EQ(encoded.get<SC>(), category);
  }
  // Checks the category as a map value too, where it must be written as a plain string.
  EXPECT_EQ(nlohmann::json(std::map<std::string, SC>{{"a", SC::ai}}).dump(), R"({"a":"ai"})");
  // Decoding is strict: wrong case, an empty string, a number and null each throw. The base
  // exception class is expected, so the test doesn't depend on which json error is raised.
  for (const nlohmann::json &bad :
       {nlohmann::json("Apps"), nlohmann::json(""), nlohmann::json(2), nlohmann::json(nullptr)}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_THROW(bad.get<SC>(), nlohmann::json::exception);
  }
}

// The first non-empty part between dots decides, with exact case: "dev.node" and "..dev" both go
// by "dev". "dev.games" is an exception that holds for the whole key only, so "dev.games.unity" is
// back to developer. A category's raw value is not necessarily a key: "developer" gives other.
TEST(StorageCategory, RuleKeys) {
  const std::vector<std::pair<std::string, SC>> cases{
      {"dev.node", SC::developer},
      {"dev", SC::developer},
      {"dev.games", SC::games},
      {"dev.games.unity", SC::developer},
      {".ai", SC::ai},
      {"ai.models", SC::ai},
      {"apple.photos", SC::media},
      {"creative.audio", SC::media},
      {"caches", SC::caches},
      {"caches.browser", SC::caches},
      {"system.logs", SC::system},
      {"games.steam", SC::games},
      {"apps.leftovers", SC::apps},
      {"Caches.x", SC::other},
      {"", SC::other},
      {"...", SC::other},
      {"..dev", SC::developer},
      {"developer", SC::other},
  };
  for (const auto &[key, category] : cases)
    EXPECT_EQ(forRuleCategory(key), category) << key;
}

// No value means that the name decides nothing, which is not the same as the category "other"; a
// Categorizer can then look at the folders above. "clip.final.mkv" goes by "mkv", and
// "notes.pdf.unknownext" does not fall back to "pdf".
TEST(Categorizer, ExtensionDecidesByTheLastExtensionIgnoringCase) {
  // One or two names per category, not a copy of the table.
  const std::vector<std::pair<std::string, std::optional<SC>>> cases{
      {"Holiday.JPG", SC::media},
      {"clip.final.mkv", SC::media},
      {"Thesis.pdf", SC::documents},
      {"llama-3.gguf", SC::ai},
      {"weights.safetensors", SC::ai},
      {"main.rs", SC::developer},
      {"Installer.dmg", SC::apps},
      {"scene.blend", SC::games},
      {"server.log", SC::caches},
      {"notes.pdf.unknownext", std::nullopt}, // only the last extension counts
      {"archive.tar", std::nullopt},
      {"README", std::nullopt},
      {"pdf", std::nullopt}, // a bare name is no extension
  };
  for (const auto &[name, category] : cases)
    EXPECT_EQ(Categorizer::folderCategory(name), category) << name;
}

// Guards the form of the table's keys: not empty, without a dot and in lower case. It also looks
// each key up through folderCategory, so an entry that is present but can't be reached by a file
// name fails here.
TEST(Categorizer, EveryTableExtensionIsALowerCaseWordThatDecides) {
  const auto &table = Categorizer::extensionTable();
  EXPECT_FALSE(table.empty());
  for (const auto &[ext, category] : table) {
    EXPECT_FALSE(ext.empty());
    EXPECT_EQ(ext.find('.'), std::string::npos) << ext;
    EXPECT_EQ(baylark::text::lowercased(ext), ext) << ext;
    EXPECT_NE(category, SC::other) << ext; // "other" is what no entry gives
    // Upper-case spellings of the same name decide alike.
    EXPECT_EQ(Categorizer::folderCategory("Name." + ext), category) << ext;
    // For "pdf" the name tried is "NAME.Pdf", as only the first letter is raised. An extension
    // that starts with a digit is tried unchanged.
    EXPECT_EQ(Categorizer::folderCategory("NAME." + std::string(1, char(std::toupper(ext[0]))) +
                                          ext.substr(1)),
              category)
        << ext;
  }
}

// Folder names are compared with their exact case, so "Caches" decides and "caches" does not,
// while extensions ignore case. "tmp", "node_modules" and "Library" give no value here because
// this lookup sees a name without its place; the tree tests below show what a Categorizer makes of
// them.
TEST(Categorizer, FolderNamesDecideBeforeExtensions) {
  const std::vector<std::pair<std::string, std::optional<SC>>> cases{
      {"Applications", SC::apps},
      {"Caches", SC::caches},
      {".Trash", SC::caches},
      {"Logs", SC::caches},
      {".cargo", SC::developer},
      {"Android", SC::developer},
      {"huggingface", SC::ai},
      {"Music", SC::media},
      {"Downloads", SC::documents},
      {"Xcode.app", SC::apps},
      {"Notes.PDF", SC::documents},
      {"archive.TAR", std::nullopt},
      {"tmp", std::nullopt},
      {"node_modules", std::nullopt},
      {"DiagnosticReports", std::nullopt},
      {".gitignore", std::nullopt},
      {"Library", std::nullopt},
      {"caches", std::nullopt},
  };
  for (const auto &[name, category] : cases)
    EXPECT_EQ(Categorizer::folderCategory(name), category) << name;
}

class CategorizerTest : public ::testing::Test {
protected:
  // Has to stay above root, whose initializer uses it: members are initialized in the order they
  // are declared. Each test gets its own fixture object and so its own TempDir.
  TempDir temp;
  std::string root = temp / "scan";
};

// "Library" is system directly below the scan root, but other under Users/x, so the depth matters
// and not just the name. A file without a telling extension takes its category from above:
// "sidecar" passes through "2026", which decides nothing, up to "Pictures" and becomes media.
TEST_F(CategorizerTest, NameRulesAtTheRootAndDeeper) {
  for (const char *dir : {"System", "private", "Library", "Users/x/Library", "Users/x/tmp",
                          "Users/x/node_modules/pkg", "Users/x/Pictures/2026", "stuff"})
    makeDirs(root + "/" + dir);
  writeFile(root + "/Users/x/Library/notes", "x");
  writeFile(root + "/Users/x/Pictures/2026/IMG_1.HEIC", "x");
  writeFile(root + "/Users/x/Pictures/2026/sidecar", "x");
  writeFile(root + "/Users/x/node_modules/pkg/index", "x");
  const auto tree = scanFixture(root);
  const Categorizer c(tree, {});
  // Paths are relative to the scan root, and the empty one stands for the root itself.
  const std::vector<std::pair<std::string, SC>> cases{
      {"", SC::other},
      {"/System", SC::system},
      {"/private", SC::system},
      {"/Library", SC::system},
      {"/Users/x/Library", SC::other},
      {"/Users/x/Library/notes", SC::other},
      {"/Users/x/tmp", SC::caches},
      {"/Users/x/node_modules", SC::developer},
      {"/Users/x/node_modules/pkg/index", SC::developer},
      {"/Users/x/Pictures/2026/IMG_1.HEIC", SC::media},
      {"/Users/x/Pictures/2026/sidecar", SC::media},
      {"/stuff", SC::other},
  };
  for (const auto &[path, category] : cases)
    EXPECT_EQ(c.category(nodeAt(*tree, root + path)), category) << path;
}

// An installer no rule matches is an application as much as one a rule claims: in Downloads
// (whose name says documents) the old package the catalog's rule takes and a new one it leaves.
TEST_F(CategorizerTest, LinuxInstallersAndPackagesAreApplications) {
  const std::string downloads = temp / "Downloads";
  for (const char *name :
       {"obsidian_1.4.16_amd64.deb", "zoom_amd64.deb", "tool-2.0.x86_64.rpm", "Krita-5.2.AppImage",
        "org.example.App.flatpakref", "hello_1.0_amd64.snap", "bundle.flatpak", "notes.txt"})
    writeFile(downloads + "/" + name, "x");
  const auto tree = scanFixture(downloads);
  // Claims a single package; the other installers have no claim and must reach the same category
  // by their extension. The rule's category "apps.downloads" counts as apps through its first
  // part.
  Rule packages = pathRule("downloads.packages", downloads + "/zoom_amd64.deb");
  packages.category = "apps.downloads";
  const Categorizer c(tree, {RuleMatch{packages, nodeAt(*tree, downloads + "/zoom_amd64.deb")}});
  for (const char *name :
       {"obsidian_1.4.16_amd64.deb", "zoom_amd64.deb", "tool-2.0.x86_64.rpm", "Krita-5.2.AppImage",
        "org.example.App.flatpakref", "hello_1.0_amd64.snap", "bundle.flatpak"})
    EXPECT_EQ(c.category(nodeAt(*tree, downloads + "/" + name)), SC::apps) << name;
  // Shows that the files above became applications through their own names, and that the folder
  // does not turn its whole content into applications.
  EXPECT_EQ(c.category(nodeAt(*tree, downloads + "/notes.txt")), SC::documents);
}

// Node 0 is the root of the scan and has no parent node to take a category from, so its name
// "Documents" has to decide. "draft" then inherits it through "letters", and the totals hold one
// entry with the full size.
TEST_F(CategorizerTest, RootIsDecidedByItsOwnName) {
  const std::string documents = temp / "Documents";
  writeFile(documents + "/letters/draft", "x");
  const auto tree = scanFixture(documents);
  const Categorizer c(tree, {});
  EXPECT_EQ(c.category(0), SC::documents);
  EXPECT_EQ(c.category(nodeAt(*tree, documents + "/letters/draft")), SC::documents);
  EXPECT_EQ(c.totals(0), (std::map<SC, uint64_t>{{SC::documents, tree->size(0)}}));
}

// A claim changes how bytes are counted, not what a file is: photo.jpg stays media by its
// extension, yet its size goes to caches in the totals because the rule claims the folder around
// it.
TEST_F(CategorizerTest, ClaimedFolderCountsWholeUnderItsRule) {
  // Large enough that the claimed folder outweighs notes.txt, which the check for the dominant
  // category at the root needs.
  writeFile(root + "/cache/photo.jpg", std::string(9000, 'x'));
  writeFile(root + "/cache/blob", "x");
  writeFile(root + "/notes.txt", "x");
  const auto tree = scanFixture(root);
  const int cache = nodeAt(*tree, root + "/cache");
  const int photo = nodeAt(*tree, root + "/cache/photo.jpg");
  const int blob = nodeAt(*tree, root + "/cache/blob");
  const Categorizer c(tree, {matchOf("user.caches", "caches.user", cache)});
  EXPECT_EQ(c.category(photo), SC::media);
  EXPECT_EQ(c.category(blob), SC::caches);
  // The claim is found from a file deeper inside, and it names the claimed folder as its node, not
  // the file that was asked about.
  ASSERT_TRUE(c.claim(photo).has_value());
  EXPECT_EQ(c.claim(photo)->rule.id, "user.caches");
  EXPECT_EQ(c.claim(photo)->node, cache);
  // Claims reach down and not up, so the root above the claimed folder has none.
  EXPECT_FALSE(c.claim(0).has_value());
  const auto totals = c.totals(0);
  // Expected sizes are read from the tree rather than taken from the bytes written, so the test
  // doesn't depend on how the tree measures a file.
  EXPECT_EQ(totals, (std::map<SC, uint64_t>{
                        {SC::caches, tree->size(cache)},
                        {SC::documents, tree->size(nodeAt(*tree, root + "/notes.txt"))}}));
  EXPECT_EQ(c.dominantCategory(0), SC::caches);
  EXPECT_EQ(c.dominantCategory(cache), SC::caches);
}

// The starting node matters. LICENSE has no extension to go by: counted from the root it falls
// under other, but counted from node_modules it is developer, although the folder itself is
// developer either way. "Caches" differs, as it passes its own category on to "blob" even from the
// root.
TEST_F(CategorizerTest, NamedFoldersOnlyPassOnInTotals) {
  writeFile(root + "/node_modules/lib/index.js", std::string(5000, 'x'));
  writeFile(root + "/node_modules/lib/LICENSE", "x");
  writeFile(root + "/Caches/blob", "x");
  const auto tree = scanFixture(root);
  const Categorizer c(tree, {});
  const int modules = nodeAt(*tree, root + "/node_modules");
  EXPECT_EQ(c.category(modules), SC::developer);
  const auto size = [&](const char *p) { return tree->size(nodeAt(*tree, root + p)); };
  // From the root, node_modules passes on the root's category; from itself, its own.
  EXPECT_EQ(c.totals(0),
            (std::map<SC, uint64_t>{{SC::developer, size("/node_modules/lib/index.js")},
                                    {SC::caches, size("/Caches/blob")},
                                    {SC::other, size("/node_modules/lib/LICENSE")}}));
  EXPECT_EQ(c.totals(modules), (std::map<SC, uint64_t>{{SC::developer, size("/node_modules")}}));
}

// A package folder is not counted whole, unlike a claimed one. Inside Example.app the picture
// counts as media and the library as developer; only the file without an extension takes the
// folder's category, apps.
TEST_F(CategorizerTest, PackageFolderFilesCountByTheirOwnExtension) {
  writeFile(root + "/Example.app/icon.png", "x");
  writeFile(root + "/Example.app/libx.dylib", "x");
  writeFile(root + "/Example.app/Example", "x");
  writeFile(root + "/Photos Library.photoslibrary/db", "x");
  const auto tree = scanFixture(root);
  const Categorizer c(tree, {});
  const int app = nodeAt(*tree, root + "/Example.app");
  const auto size = [&](const char *p) { return tree->size(nodeAt(*tree, root + p)); };
  EXPECT_EQ(c.totals(app), (std::map<SC, uint64_t>{{SC::apps, size("/Example.app/Example")},
                                                   {SC::developer, size("/Example.app/libx.dylib")},
                                                   {SC::media, size("/Example.app/icon.png")}}));
  EXPECT_EQ(c.category(nodeAt(*tree, root + "/Photos Library.photoslibrary")), SC::media);
  EXPECT_EQ(c.category(nodeAt(*tree, root + "/Photos Library.photoslibrary/db")), SC::media);
}

// Covers nodes with no bytes to weigh and two claims on the same folder. Without sizes to compare,
// the dominant category falls back to the node's own category.
TEST_F(CategorizerTest, EmptyThingsAndLaterClaims) {
  writeFile(root + "/empty.bin", "");
  makeDirs(root + "/Movies/empty");
  makeDirs(root + "/holder/claimed");
  const auto tree = scanFixture(root);
  const int emptyFile = nodeAt(*tree, root + "/empty.bin");
  const int movies = nodeAt(*tree, root + "/Movies");
  const int holder = nodeAt(*tree, root + "/holder");
  const int claimed = nodeAt(*tree, root + "/holder/claimed");
  // Both claims name the same node, and the later one in the list wins: "dev.x" replaces "ai", so
  // the folder is developer.
  const Categorizer c(tree, {matchOf("first", "ai", claimed), matchOf("second", "dev.x", claimed)});
  // A file of size zero leaves the map empty instead of adding an entry with the value 0.
  EXPECT_TRUE(c.totals(emptyFile).empty());
  EXPECT_EQ(c.dominantCategory(emptyFile), SC::ai);
  EXPECT_EQ(c.dominantCategory(movies), SC::media);
  EXPECT_EQ(c.claim(claimed)->rule.id, "second");
  EXPECT_EQ(c.category(claimed), SC::developer);
  // A claimed folder gets an entry with its tree size even though no file lies inside it.
  EXPECT_EQ(c.totals(holder), (std::map<SC, uint64_t>{{SC::developer, tree->size(claimed)}}));
  EXPECT_EQ(c.dominantCategory(holder), SC::developer);
}

// Four threads put the same questions to one shared Categorizer, so answers that depend on timing
// or on the order of calls would show up as differing lists.
TEST_F(CategorizerTest, ConcurrentQuestionsAgree) {
  // Spreads 50 files over five branches of ten, each a few folders deep, so that many nodes share
  // the same folders above them.
  for (int i = 0; i < 50; ++i)
    writeFile(root + "/d" + std::to_string(i % 5) + "/deep/er/f" + std::to_string(i) + ".mp3", "x");
  const auto tree = scanFixture(root);
  const Categorizer c(tree, {});
  std::vector<std::thread> threads;
  // Sized before the threads start, so the outer vector never moves while they run. Each thread
  // appends only to its own inner vector, which is why no lock is needed.
  std::vector<std::vector<SC>> seen(4);
  // The thread number is captured by value, because the loop variable changes while the threads
  // are running.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < tree->count(); ++n) {
        seen[t].push_back(c.category(n));
        seen[t].push_back(c.dominantCategory(n));
      }
    });
  // Joining comes before the comparison, since the lists may be read only after their writers have
  // ended.
  for (auto &thread : threads)
    thread.join();
  for (int t = 1; t < 4; ++t)
    EXPECT_EQ(seen[t], seen[0]);
  // Pins down the answer itself, as four lists that agree could still be equally wrong. The files
  // are all .mp3, so the root must be media.
  EXPECT_EQ(c.dominantCategory(0), SC::media);
}
