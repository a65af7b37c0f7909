// Checks the shipped data in resources/: rules.json and rules-l10n/*.json.
#include <filesystem>
#include <fnmatch.h>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

#include "BuiltInActions.h"
#include "Categorizer.h"
#include "Kit/RuleSymbol.h"
#include "Rule.h"
#include "platform/Paths.h"

using namespace baylark;
namespace fs = std::filesystem;
using Problems = std::vector<std::string>;

namespace {

// Each problem gets its own indented line, and the text starts with a line break so the list
// begins below the gtest failure message. An empty list gives an empty string.
std::string joined(const Problems &problems) {
  std::string text;
  for (const auto &p : problems)
    text += "\n  " + p;
  return text;
}

// "~", "~/x" or an absolute path, written plainly (no empty, "." or ".." components).
bool isPlainRulePath(const std::string &path) {
  // These two are accepted up front: "~" matches neither prefix below, and "/" would leave an
  // empty rest, which the component check refuses.
  if (path == "~" || path == "/")
    return true;
  std::string rest;
  if (path.rfind("~/", 0) == 0)
    rest = path.substr(2);
  else if (path.rfind("/", 0) == 0)
    rest = path.substr(1);
  else
    return false;
  // Walks the components between slashes. "~/a//b" yields "a" and then an empty part, so it is
  // refused; a trailing slash, as in "/a/", fails the same way on its last part.
  std::size_t start = 0;
  while (true) {
    const auto slash = rest.find('/', start);
    // With no further slash the count is npos, which makes substr run to the end of the string.
    const std::string part = rest.substr(start, slash == std::string::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    if (slash == std::string::npos)
      return true;
    start = slash + 1;
  }
}

bool isPlainName(const std::string &name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// fnmatch reports few errors itself: also require every "[" to be closed.
bool isValidNamePattern(const std::string &pattern) {
  if (!isPlainName(pattern))
    return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // With flags 0, fnmatch takes a backslash as an escape, so the character after it is skipped
    // and "\[" opens no set.
    if (pattern[i] == '\\') {
      ++i;
      continue;
    }
    if (pattern[i] != '[')
      continue;
    std::size_t j = i + 1;
    // The negation mark and a "]" directly after the opening are part of the set, not its end. In
    // "[!]a]" j moves from 1 to 3, and the closing bracket is then found at index 4.
    if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^'))
      ++j;
    if (j < pattern.size() && pattern[j] == ']')
      ++j;
    j = pattern.find(']', j);
    if (j == std::string::npos)
      return false;
    i = j;
  }
  // The probed name is arbitrary: a match and a plain mismatch both show that fnmatch could read
  // the pattern, while another result means an error.
  const int probe = fnmatch(pattern.c_str(), "probe-name.x", 0);
  return probe == 0 || probe == FNM_NOMATCH;
}

// A missing text, a missing language and an empty translation all count as having no text.
bool hasText(const std::optional<LocalizedText> &text, const char *language) {
  if (!text)
    return false;
  const auto it = text->values.find(language);
  return it != text->values.end() && !it->second.empty();
}

// Loads the catalog once for the whole suite and shares it through static members, which the tests
// only read. No file leaves both members empty and skips the tests; a file that fails to load
// fills loadError_ and fails each of them.
class ShippedCatalog : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    const std::string path = paths::resourcesFolder() + "/rules.json";
    struct stat st {};
    // Tested before loading so that an absent file leads to a skip, while a file that is there but
    // broken leads to a failure.
    if (stat(path.c_str(), &st) != 0)
      return;
    auto loaded = RuleCatalog::load(path);
    if (loaded)
      catalog_ = std::move(loaded).value();
    else
      loadError_ = loaded.error().message();
  }

  // A skip or a fatal failure here keeps gtest from running the test body, so a body starts only
  // when catalog_ holds a value.
  void SetUp() override {
    if (!catalog_ && loadError_.empty())
      GTEST_SKIP() << "resources/rules.json is not on this branch yet; the catalog checks run "
                      "once the shipped data is merged";
    ASSERT_TRUE(loadError_.empty()) << loadError_;
  }

  // Dereferences the optional without a check, relying on SetUp having stopped tests that have no
  // catalog.
  const std::vector<Rule> &rules() const { return catalog_->rules; }

  // Static because gtest builds a new fixture object for each test, while the loaded data has to
  // last from one test to the next.
  static inline std::optional<RuleCatalog> catalog_;
  static inline std::string loadError_;
};

} // namespace

TEST_F(ShippedCatalog, DecodesWithUniqueIds) {
  // Without this check an empty catalog would pass, since the loop below would find nothing to
  // report.
  EXPECT_FALSE(rules().empty());
  std::set<std::string> seen;
  Problems problems;
  for (const auto &rule : rules()) {
    if (rule.id.empty() || rule.category.empty())
      problems.push_back("rule with an empty id or category: \"" + rule.id + "\"");
    if (!seen.insert(rule.id).second)
      problems.push_back("duplicate id " + rule.id);
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

// Problems are gathered instead of asserted one at a time, so a single run lists each bad entry
// with its rule id. The kind of match decides which checks apply.
TEST_F(ShippedCatalog, EveryPatternIsValid) {
  Problems problems;
  const auto checkPaths = [&](const Rule &rule, const char *what,
                              const std::vector<std::string> &list) {
    for (const auto &p : list)
      if (!isPlainRulePath(p))
        problems.push_back(rule.id + ": " + what + " \"" + p + "\" is not ~, ~/... or absolute");
  };
  const auto checkNames = [&](const Rule &rule, const char *what,
                              const std::vector<std::string> &list) {
    for (const auto &n : list)
      if (!isPlainName(n))
        problems.push_back(rule.id + ": " + what + " \"" + n + "\" is not a plain name");
  };
  for (const auto &rule : rules()) {
    if (const auto *p = rule.match.asPath()) {
      checkPaths(rule, "path", {p->path});
    } else if (const auto *c = rule.match.asChildren()) {
      checkPaths(rule, "path", {c->path});
      if (c->namePattern && !isValidNamePattern(*c->namePattern))
        problems.push_back(rule.id + ": bad name pattern \"" + *c->namePattern + "\"");
    } else if (const auto *a = rule.match.asAnywhere()) {
      checkNames(rule, "dirName", {a->dirName});
      checkNames(rule, "sibling marker", a->siblingMarkers);
      checkNames(rule, "exclude-if-sibling name", a->excludeIfSibling);
      checkPaths(rule, "root", a->roots);
      // An absent list is checked as an empty one; the temporary vector lives until the call
      // returns.
      checkPaths(rule, "excludeUnder", a->excludeUnder.value_or(std::vector<std::string>{}));
      // Emptiness needs its own check, because the path check loops over the list and reports
      // nothing when there is no entry.
      if (a->roots.empty())
        problems.push_back(rule.id + ": no roots");
    } else if (const auto *f = rule.match.asFiles()) {
      checkPaths(rule, "root", f->roots);
      checkPaths(rule, "excludeUnder", f->excludeUnder.value_or(std::vector<std::string>{}));
      if (f->extensions.empty() || f->roots.empty())
        problems.push_back(rule.id + ": no extensions or no roots");
      // The scan tree reads at most 15 extension bytes: a longer one could never match.
      for (const auto &ext : f->extensions)
        if (!isPlainName(ext) || ext.size() > 15 || ext.find('.') != std::string::npos)
          problems.push_back(rule.id + ": bad extension \"" + ext + "\"");
    }
    if (rule.keepNewest && !rule.match.asChildren())
      problems.push_back(rule.id + ": keepNewest only works on children rules");
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(ShippedCatalog, EveryTextIsInEnglishAndFrench) {
  Problems problems;
  for (const auto &rule : rules()) {
    for (const char *language : {"en", "fr"}) {
      if (!hasText(rule.title, language))
        problems.push_back(rule.id + ": title without \"" + language + "\"");
      if (!hasText(rule.explain, language))
        problems.push_back(rule.id + ": explain without \"" + language + "\"");
      // A hint may be left out, but once given it needs both languages, as title and explain do.
      if (rule.action.hint && !hasText(rule.action.hint, language))
        problems.push_back(rule.id + ": hint without \"" + language + "\"");
    }
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(ShippedCatalog, EveryRuleHasASymbolOfItsOwnOrOfItsCategory) {
  Problems problems;
  for (const auto &rule : rules()) {
    // The symbol of the "other" category stands for "nothing specific found", so a rule that ends
    // up with it is reported.
    if (symbol(rule) == symbol(StorageCategory::other))
      problems.push_back(rule.id + " (category \"" + rule.category +
                         "\") gets only the generic folder symbol");
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(ShippedCatalog, EveryCommandRuleNamesABuiltInAction) {
  const auto findsNothing = [](const std::string &) { return std::optional<std::string>(); };
  Problems problems;
  for (const auto &rule : rules()) {
    if (rule.action.type != Rule::Action::Kind::command)
      continue;
    // Reported and skipped here because the call to plan below dereferences the id.
    if (!rule.action.id) {
      problems.push_back(rule.id + ": command rule without an action id");
      continue;
    }
    // The feed's probe: a known id always plans, even with no tool installed.
    if (!BuiltInActions::plan(*rule.action.id, "/nonexistent/baylark-probe", "/nonexistent",
                              findsNothing))
      problems.push_back(rule.id + ": unknown action id " + *rule.action.id);
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(ShippedCatalog, TranslationFilesDecodeAndNameCatalogRules) {
  const fs::path folder = fs::path(paths::resourcesFolder()) / "rules-l10n";
  std::set<std::string> ids;
  for (const auto &rule : rules())
    ids.insert(rule.id);
  Problems problems;
  std::error_code ec;
  // With the error_code overload, a folder that can't be opened gives an end iterator instead of
  // an exception, and the loop runs zero times.
  for (const auto &entry : fs::directory_iterator(folder, ec)) {
    if (entry.path().extension() != ".json")
      continue;
    const std::string name = entry.path().filename();
    std::ifstream in(entry.path());
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decoded = decodeJSONText<RuleTranslations>(text);
    if (!decoded) {
      problems.push_back(name + ": " + decoded.error().message());
      continue;
    }
    const std::string stem = entry.path().stem();
    // English and French are required in the catalog's own texts by the test above, so a separate
    // file for either one is reported.
    if (decoded->language.empty() || stem == "en" || stem == "fr")
      problems.push_back(name + ": never looked up or without a language");
    for (const auto &[id, texts] : decoded->rules)
      if (!ids.count(id))
        problems.push_back(name + ": no rule " + id);
  }
  EXPECT_TRUE(problems.empty()) << joined(problems);
}
