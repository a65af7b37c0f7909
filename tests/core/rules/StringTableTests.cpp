#include <gtest/gtest.h>

#include <cstdlib>

#include "StringTable.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

using namespace baylark;
using bltest::TempDir;

namespace {

// Points the resources at a temp folder for the life of the object.
struct Resources {
  TempDir dir;
  std::optional<bltest::ScopedEnv> shipped;
  Resources() {
    bltest::writeFile(dir / "Table/fr.json", R"({"Hello": "Bonjour"})");
    bltest::writeFile(dir / "Table/pt-BR.json", R"({"Hello": "Olá"})");
    bltest::writeFile(dir / "Table/de.json", "[not an object");
    shipped.emplace("BAYLARK_RESOURCES", dir.path().c_str());
  }
};

} // namespace

TEST(StringTable, FirstPreferredLanguageWithAFileDecides) {
  Resources resources;
  struct Case {
    std::vector<std::string> languages;
    std::optional<std::string> found;
  };
  const std::vector<Case> cases = {
      {{"fr-CA"}, "Bonjour"},       // shorter tag
      {{"fr_FR"}, "Bonjour"},       // underscore form
      {{"pt-BR"}, "Olá"},           // full tag first
      {{"it", "fr"}, "Bonjour"},    // no file: next language
      {{"en", "fr"}, std::nullopt}, // English is its own key
      {{"de", "fr"}, std::nullopt}, // a broken file ends the search
      {{"../fr"}, std::nullopt},    // no path in a tag
      {{}, std::nullopt},
  };
  for (const Case &c : cases)
    EXPECT_EQ(lookupString("Table", "Hello", c.languages), c.found)
        << (c.languages.empty() ? "" : c.languages[0]);
  EXPECT_EQ(localizedString("Table", "Goodbye", {"fr"}), "Goodbye");
  EXPECT_EQ(localizedString("Table", "Hello", {"fr"}), "Bonjour");
}

TEST(StringTable, FormatFillsPlaceholdersInOrder) {
  Resources resources;
  bltest::writeFile(resources.dir / "Table/fr.json", R"({"%lld of %@": "%@ : %lld"})");
  struct Case {
    std::string key;
    std::vector<std::string> arguments;
    std::vector<std::string> languages;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"%@ moved · %lld failed", {"5 MB", "2"}, {"en"}, "5 MB moved · 2 failed"},
      {"%lld of %@", {"3", "all"}, {"fr"}, "3 : all"},
      {"Run: %@", {"a %@ b %lld"}, {"en"}, "Run: a %@ b %lld"}, // arguments stay as given
      {"%@ and %@", {"one"}, {"en"}, "one and %@"},
      {"100% sure", {}, {"en"}, "100% sure"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(localizedFormat("Table", c.key, c.arguments, c.languages), c.expected) << c.key;
}
