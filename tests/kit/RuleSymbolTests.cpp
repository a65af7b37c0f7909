/*
 * These tests check how a rule's id and category become a symbol name. The id is tried against an
 * ordered prefix table, where the first hit wins; after that the category decides, and an unknown
 * category ends at a plain folder. The last test ties these names to the shipped glyphs, since a
 * name is only a string and the compiler cannot notice one that has no drawing.
 */
#include <gtest/gtest.h>

#include "Kit/RuleSymbol.h"
#include "Kit/SymbolGlyphs.h"

using namespace baylark;

TEST(RuleSymbol, FirstMatchingPrefixWinsElseTheCategorySymbol) {
  // "projectx" and "project.node_modules" get different symbols, so the longer prefix has to stand
  // before the shorter one in the table. "xcode.derived" matches no prefix and takes the hammer
  // from its category.
  const struct {
    const char *id, *category, *symbol;
  } cases[] = {
      {"xcode.archives.old", "dev.xcode", "archivebox.fill"},
      {"xcode.archives", "dev.xcode", "archivebox.fill"},
      {"xcodebuild.cache", "dev.xcode", "hammer.fill"},
      {"xcode.derived", "dev.xcode", "hammer.fill"},
      {"ai.ollama.models", "ai.models", "brain.head.profile.fill"},
      {"aider.cache", "dev.python", "cpu.fill"}, // a short prefix needs no dot after it
      {"project.node_modules", "dev.node", "shippingbox.and.arrow.backward.fill"},
      {"projectx", "dev.node", "folder.fill.badge.gearshape"},
      {"go.build", "dev.go", "hare.fill"},
      {"gopls.cache", "dev.go", "hammer.fill"}, // "go." needs its dot
      {"vm.images", "system.vm", "desktopcomputer"},
      {"downloads.old", "media", "arrow.down.circle.fill"},
      {"Xcode.archives", "dev.xcode", "hammer.fill"}, // case-sensitive: category fallback
      {"zzz.unknown", "dev.games", "gamecontroller.fill"},
      {"zzz.unknown", "dev.rust", "hammer.fill"},
      {"zzz.unknown", "nothing.known", "folder.fill"},
      {"", "", "folder.fill"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ruleSymbol(c.id, c.category), c.symbol) << c.id << " / " << c.category;

  Rule rule;
  rule.id = "steam.shadercache";
  rule.category = "games";
  EXPECT_EQ(symbol(rule), "gamecontroller.fill");
}

TEST(RuleSymbol, TableHasSeventyFourReachableEntries) {
  const auto table = ruleSymbolPrefixes();
  // The count is exact, so adding or removing a prefix means changing it here. The two checks
  // below also fix which entries come first and last.
  ASSERT_EQ(table.size(), 74u);
  EXPECT_EQ(table.front().prefix, "xcode.archives");
  EXPECT_EQ(table.back().prefix, "downloads");
  // A prefix that starts with an earlier one would never be reached.
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_FALSE(table[i].prefix.starts_with(table[j].prefix))
          << table[i].prefix << " is hidden by " << table[j].prefix;
  // The suffix makes a longer id out of each prefix, and the empty category gives no help: an
  // entry that is missed falls through to folder.fill.
  for (const auto &entry : table)
    EXPECT_EQ(ruleSymbol(std::string(entry.prefix) + ".x", ""), entry.symbol) << entry.prefix;
}

TEST(RuleSymbol, EveryCategoryHasItsSymbol) {
  const struct {
    StorageCategory category;
    const char *symbol;
  } cases[] = {
      {StorageCategory::apps, "square.grid.2x2.fill"},
      {StorageCategory::developer, "hammer.fill"},
      {StorageCategory::ai, "cpu.fill"},
      {StorageCategory::media, "photo.on.rectangle.angled"},
      {StorageCategory::documents, "doc.text.fill"},
      {StorageCategory::games, "gamecontroller.fill"},
      {StorageCategory::system, "gearshape.2.fill"},
      {StorageCategory::caches, "archivebox.fill"},
      {StorageCategory::other, "folder.fill"},
  };
  // A new category stops the build until it gets a row here. Only the number is compared, so a row
  // repeated by mistake would hide a missing one.
  static_assert(std::size(cases) == allStorageCategoryCases.size());
  for (const auto &c : cases)
    EXPECT_EQ(symbol(c.category), c.symbol);
}

TEST(RuleSymbol, EverySymbolOfBothTablesHasAGlyph) {
  const SymbolGlyphs &glyphs = SymbolGlyphs::shipped();
  for (const auto &entry : ruleSymbolPrefixes())
    EXPECT_TRUE(glyphs.glyph(entry.symbol)) << entry.symbol;
  // This covers the category symbols too, among them the folder that ids and categories without a
  // match end up with.
  for (const StorageCategory category : allStorageCategoryCases)
    EXPECT_TRUE(glyphs.glyph(symbol(category))) << symbol(category);
}
