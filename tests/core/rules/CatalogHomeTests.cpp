// The shipped catalog against a generated home folder that holds one real-looking instance of
// each rule's place (home_fixture.json), plus personal files no rule may take.
#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "Rule.h"
#include "RuleMatcher.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace baylark;
namespace fs = std::filesystem;
using Problems = std::vector<std::string>;

namespace {

constexpr std::size_t promisedRuleCount = 249; // the welcome screen's figure
constexpr int64_t day = 86'400;
// Compared with claimed paths, which are relative to the home folder, so these are top-level names
// only.
const std::vector<std::string> personalFolders{"Documents", "Pictures", "Music", "Videos",
                                               "Desktop"};
const std::vector<std::string> translatedLanguages{"de", "es", "pt-BR", "zh-Hans"};

struct FixtureFile {
  std::string path; // relative to the home folder
  // Used for fixture entries that give just a path.
  uint64_t bytes = 4096;
};

// One rule's entry in the fixture: what to create for it, and which paths it must then claim. The
// two lists differ when the rule takes a folder around the created files.
struct RulePlace {
  std::string id;
  std::vector<FixtureFile> create;
  std::vector<std::string> expect; // relative paths this rule must claim
};

struct HomeFixture {
  std::vector<RulePlace> places;
  std::vector<std::string> outsideHome; // rules whose places lie outside any home folder
  std::vector<FixtureFile> decoys;
};

// An entry is either a plain string or an object with path and bytes. An object lacking one of
// them throws, so it cannot silently get the default size.
FixtureFile fixtureFile(const nlohmann::json &json) {
  if (json.is_string())
    return {json.get<std::string>()};
  return {json.at("path").get<std::string>(), json.at("bytes").get<uint64_t>()};
}

HomeFixture loadFixture() {
  std::ifstream in(std::string(BL_TEST_SOURCE_DIR) + "/home_fixture.json");
  const auto json = nlohmann::json::parse(in);
  HomeFixture fixture;
  for (const auto &place : json.at("rules")) {
    RulePlace p{place.at("id").get<std::string>(), {}, {}};
    for (const auto &file : place.at("create"))
      p.create.push_back(fixtureFile(file));
    p.expect = place.at("expect").get<std::vector<std::string>>();
    fixture.places.push_back(std::move(p));
  }
  fixture.outsideHome = json.at("outsideHome").get<std::vector<std::string>>();
  for (const auto &file : json.at("decoys"))
    fixture.decoys.push_back(fixtureFile(file));
  return fixture;
}

// Large files are allocated, not written, so the size rules see them at little cost. Returns
// what went wrong, or nothing.
std::string createFile(const std::string &home, const FixtureFile &file) {
  // A failure to create the parent folders is not reported by itself; it shows up as the failure
  // to open the file below.
  const std::string path = home + "/" + file.path;
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0)
    return path + ": " + std::strerror(errno);
  std::string problem;
  // Files above 1 MiB get real disk blocks through posix_fallocate. A file merely stretched to its
  // length would occupy almost nothing, and a scan that measures used space would miss it.
  if (file.bytes > (1u << 20)) {
    // posix_fallocate returns its error number instead of setting errno, hence the separate
    // variable.
    if (const int e = posix_fallocate(fd, 0, static_cast<off_t>(file.bytes)); e != 0)
      problem =
          path + ": cannot allocate " + std::to_string(file.bytes) + " bytes: " + std::strerror(e);
  } else {
    const std::string content(file.bytes, 'x');
    // A short write counts as a problem too, because the file would be smaller than the fixture
    // says.
    if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
      problem = path + ": " + std::strerror(errno);
  }
  ::close(fd);
  return problem;
}

// Everything is made old, so that no age limit hides a place.
void makeOld(const std::string &root, int64_t mtime) {
  // Access time and modification time, in the order utimensat expects.
  const timespec times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
  for (const auto &entry : fs::recursive_directory_iterator(root))
    utimensat(AT_FDCWD, entry.path().c_str(), times, AT_SYMLINK_NOFOLLOW);
  // The iterator does not yield the root itself. Ageing must come after all files are made, since
  // adding an entry renews its folder's modification time.
  utimensat(AT_FDCWD, root.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Where a rule looks: its path, or the roots of its sweep.
std::vector<std::string> anchors(const Rule &rule) {
  if (const auto *p = rule.match.asPath())
    return {p->path};
  if (const auto *c = rule.match.asChildren())
    return {c->path};
  if (const auto *a = rule.match.asAnywhere())
    return a->roots;
  // Whatever is not one of the three kinds above is taken to be a file sweep. A new kind of match
  // needs its own branch before this line, or asFiles() may have nothing to return.
  return rule.match.asFiles()->roots;
}

bool isUnder(const std::string &path, const std::string &folder) {
  // The added slash keeps neighbours apart: Documents/a is under Documents, Documents2/a is not.
  return path == folder || path.rfind(folder + "/", 0) == 0;
}

// Rules made for something inside a personal folder, and the folder they name.
const std::map<std::string, std::string> personalFolderRules{
    {"apple.photos.library", "~/Pictures"}, // the photo library itself, shown to be kept
};

// A rule may take something in a personal folder only when that is what it is for: it is made
// for a place there, or it finds project build folders wherever projects are kept.
bool mayClaimIn(const Rule &rule, const std::string &folder) {
  const auto named = personalFolderRules.find(rule.id);
  if (named != personalFolderRules.end() && named->second == "~/" + folder) {
    // Being listed is not enough: each place the rule looks in must lie inside the named folder,
    // so widening the rule's roots later makes the test fail.
    const auto where = anchors(rule);
    return std::all_of(where.begin(), where.end(),
                       [&](const std::string &a) { return isUnder(a, named->second); });
  }
  // A project id alone does not suffice either. A project rule with a fixed path in a personal
  // folder is still refused.
  const bool projectRule = rule.id.rfind("project.", 0) == 0 || rule.id.rfind("unity.", 0) == 0;
  return projectRule && rule.match.asAnywhere() != nullptr;
}

// Free bytes where the fixture goes, or 0 when that cannot be told.
uint64_t freeBytes(const std::string &folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0)
    return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes first
  // so that the product is computed in 64 bits. The 0 returned on failure is below any need, so
  // the suite is then skipped.
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// Puts each problem on its own indented line, so one failing assertion can report them all.
std::string joined(const Problems &problems) {
  std::string text;
  for (const auto &p : problems)
    text += "\n  " + p;
  return text;
}

RuleCatalog shippedCatalog() {
  auto loaded = RuleCatalog::load(paths::resourcesFolder() + "/rules.json");
  if (!loaded) {
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and an empty
    // catalog is returned.
    ADD_FAILURE() << loaded.error().message();
    return {};
  }
  return std::move(loaded).value();
}

// Building, scanning and matching the home folder happens once for the suite. The tests then only
// read the shared claims, so their order does not matter.
class CatalogHome : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    catalog_ = std::make_unique<RuleCatalog>(shippedCatalog());
    fixture_ = std::make_unique<HomeFixture>(loadFixture());
    dir_ = std::make_unique<bltest::TempDir>();
    home_ = dir_->path() + "/home";
    fs::create_directories(home_);
    // A disk too small for the fixture's large files is a reason to skip, said as such; any
    // other failure here is reported by every test (gtest would only mark them skipped).
    uint64_t needed = 64u << 20;
    // Adds the file sizes to a starting value of 64 MiB, which leaves room for folders and for
    // files rounded up to whole blocks.
    for (const auto &place : fixture_->places)
      for (const auto &file : place.create)
        needed += file.bytes;
    for (const auto &file : fixture_->decoys)
      needed += file.bytes;
    if (const uint64_t available = freeBytes(home_); available < needed) {
      skipReason_ = "the generated home needs " + std::to_string(needed >> 20) +
                    " MiB of free space, the temporary folder has " +
                    std::to_string(available >> 20) + " MiB";
      // Leaves claims_ empty, which is harmless because SetUp skips each test once a reason is
      // set.
      return;
    }
    for (const auto &place : fixture_->places)
      for (const auto &file : place.create)
        if (auto problem = createFile(home_, file); !problem.empty())
          setupProblems_.push_back(std::move(problem));
    for (const auto &file : fixture_->decoys)
      if (auto problem = createFile(home_, file); !problem.empty())
        setupProblems_.push_back(std::move(problem));
    const int64_t now = std::time(nullptr);
    // The same now goes to the matcher below, so each entry is exactly 400 days old for the rules,
    // however long the set-up takes. The scan has to come after this step.
    makeOld(home_, now - 400 * day);

    const auto tree = DiskScanner::scan(home_, 2);
    for (const auto &match :
         RuleMatcher(*catalog_, home_, now, std::make_shared<const RemovalGuard>(home_, nullptr))
             .match(*tree)) {
      const std::string path = tree->path(static_cast<int>(match.node));
      // Strips the home folder and the slash after it, so that claims compare directly with the
      // fixture's paths. The home folder itself is handled apart, because substr beyond the end of
      // a string throws.
      const std::string relative = path == home_ ? "" : path.substr(home_.size() + 1);
      // A multimap, so two rules claiming one path both stay visible to the tests.
      claims_.emplace(relative, match.rule.id);
    }
  }

  // gtest can run the suite again in the same process, and claims or problems left over from the
  // first round would mix with the new ones. The catalog and the fixture are simply replaced by
  // the next set-up.
  static void TearDownTestSuite() {
    dir_.reset();
    claims_.clear();
    setupProblems_.clear();
    skipReason_.clear();
  }

  void SetUp() override {
    // Checked before the problems, so a lack of space appears as a skip and not as a failure.
    if (!skipReason_.empty())
      GTEST_SKIP() << skipReason_;
    ASSERT_TRUE(setupProblems_.empty()) << joined(setupProblems_);
  }

  // The pointer leads into catalog_ and is null for an unknown id.
  const Rule *rule(const std::string &id) const {
    const auto it = std::find_if(catalog_->rules.begin(), catalog_->rules.end(),
                                 [&](const Rule &r) { return r.id == id; });
    return it == catalog_->rules.end() ? nullptr : &*it;
  }

  static inline std::unique_ptr<RuleCatalog> catalog_;
  static inline std::unique_ptr<HomeFixture> fixture_;
  static inline std::unique_ptr<bltest::TempDir> dir_;
  static inline std::string home_;
  static inline std::multimap<std::string, std::string> claims_; // relative path -> rule id
  static inline Problems setupProblems_;
  static inline std::string skipReason_;
};

} // namespace

TEST(ShippedCatalogSize, HoldsAtLeastThePromisedNumberOfRules) {
  const auto catalog = shippedCatalog();
  // A lower bound, so adding rules passes and only falling below the promised figure fails.
  EXPECT_GE(catalog.rules.size(), promisedRuleCount);
}

TEST(ShippedCatalogSize, EveryTranslationCoversEveryRule) {
  for (const auto &language : translatedLanguages) {
    auto translated = RuleCatalog::bundled({language}, paths::resourcesFolder());
    ASSERT_TRUE(translated) << language << ": " << translated.error().message();
    Problems problems;
    for (const auto &rule : translated->rules) {
      const auto has = [&](const std::optional<LocalizedText> &text) {
        // Looks for the language's own entry instead of resolving the text, because resolving
        // could fall back to another language and hide the gap.
        return text && text->values.count(language) && !text->values.at(language).empty();
      };
      if (!has(rule.title) || !has(rule.explain))
        problems.push_back(rule.id + ": no title or explanation");
      // A hint is optional, but a rule that has one needs it in each listed language.
      if (rule.action.hint && !has(rule.action.hint))
        problems.push_back(rule.id + ": no hint");
    }
    EXPECT_TRUE(problems.empty()) << language << joined(problems);
  }
}

TEST_F(CatalogHome, EveryRuleHasAPlaceUnlessItLiesOutsideTheHomeFolder) {
  // Shared by both lists, so a rule that has a place in the fixture and is also listed as outside
  // the home folder is reported.
  std::set<std::string> covered;
  Problems problems;
  for (const auto &place : fixture_->places)
    if (!covered.insert(place.id).second || !rule(place.id))
      problems.push_back(place.id + ": twice in the fixture, or no such rule");
  for (const auto &id : fixture_->outsideHome) {
    const Rule *r = rule(id);
    if (!covered.insert(id).second || !r) {
      problems.push_back(id + ": listed twice, or no such rule");
      continue;
    }
    // Only absolute paths may look outside the home folder; one starting with ~/ would need a
    // place in the fixture.
    for (const auto &anchor : anchors(*r))
      if (anchor.rfind("/", 0) != 0)
        problems.push_back(id + ": listed as outside the home folder but looks in " + anchor);
  }
  // Makes the fixture complete: a rule added to the catalog fails here until it gets a place or is
  // listed as outside.
  for (const auto &r : catalog_->rules)
    if (!covered.count(r.id))
      problems.push_back(r.id + ": no place in the fixture home");
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(CatalogHome, EachPlaceIsClaimedByItsOwnRule) {
  Problems problems;
  for (const auto &place : fixture_->places) {
    for (const auto &path : place.expect) {
      const auto [first, last] = claims_.equal_range(path);
      if (first == last)
        problems.push_back(place.id + ": nothing claims ~/" + path);
      // Every claim on the path is checked, so a second rule taking the same place is reported
      // even when the right one claims it too.
      for (auto it = first; it != last; ++it)
        if (it->second != place.id)
          problems.push_back(place.id + ": ~/" + path + " went to " + it->second);
    }
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(CatalogHome, NothingElseIsClaimed) {
  // Decoys are left out of this set, so a claim on one is reported. Paths must be equal, which
  // also catches a rule that takes the folder around an expected place.
  std::set<std::string> expected;
  for (const auto &place : fixture_->places)
    expected.insert(place.expect.begin(), place.expect.end());
  Problems problems;
  for (const auto &[path, id] : claims_)
    if (!expected.count(path))
      problems.push_back(id + " claims ~/" + path);
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(CatalogHome, PersonalFoldersAreLeftAloneUnlessThatIsTheRulesPurpose) {
  // Without any decoys this test could pass merely because there was nothing to take.
  ASSERT_FALSE(fixture_->decoys.empty());
  Problems problems;
  for (const auto &[path, id] : claims_) {
    for (const auto &folder : personalFolders) {
      if (!isUnder(path, folder))
        continue;
      // A claim by an id that is not in the catalog counts as a problem, not as an exception.
      const Rule *r = rule(id);
      if (!r || !mayClaimIn(*r, folder))
        problems.push_back(id + " claims ~/" + path);
    }
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}
