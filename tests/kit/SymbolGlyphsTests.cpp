/*
 * Checks the table that maps symbol names to glyphs of the icon font. The shipped table is held
 * against the installed font itself and, when the font package's list is there, against its names
 * and codepoints. Small JSON tables written to a temporary directory show that a malformed or
 * absent one loads without entries and gives its reason. The lookup by symbol falls back to the
 * category's glyph and then to the folder.
 */
#include <QGuiApplication>
#include <QRawFont>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>

#include "Kit/SymbolGlyphs.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

// The font package's own list of glyph names and codepoints, when it is installed.
std::map<std::string, char32_t> fontCodepointList() {
  // Without the package the stream fails to open, the loop below never runs and the map comes back
  // empty, which makes the caller skip its name check.
  std::ifstream in("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss");
  std::map<std::string, char32_t> list;
  const std::regex entry("\"([a-z0-9_]+)\": ([0-9a-f]+)");
  for (std::string line; std::getline(in, line);)
    if (std::smatch m; std::regex_search(line, m, entry))
      list[m[1]] = static_cast<char32_t>(std::stoul(m[2], nullptr, 16));
  return list;
}

// Each call overwrites the same symbols.json, so a table has to be loaded before the next one is
// written.
std::string tableFile(const bltest::TempDir &dir, const std::string &text) {
  bltest::writeFile(dir / "symbols.json", text);
  return dir / "symbols.json";
}

} // namespace

TEST(SymbolGlyphs, EveryShippedSymbolIsAGlyphOfTheIconFont) {
  const SymbolGlyphs &glyphs = SymbolGlyphs::shipped();
  ASSERT_GE(glyphs.entries().size(), 100u);
  EXPECT_EQ(glyphs.fontFamily(), "Material Icons");
  const std::string fontPath = glyphs.fontPath();
  ASSERT_FALSE(fontPath.empty()) << "the icon font is not installed (fonts-material-design-icons-"
                                    "iconfont)";
  int argc = 1;
  char name[] = "SymbolGlyphsTests";
  char *argv[] = {name, nullptr};
  // The platform is chosen while the application object is built, so this has to be set first;
  // offscreen needs no display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // QRawFont needs the application object. Qt requires argc and argv to outlive it, so both are
  // declared before it.
  QGuiApplication app(argc, argv);
  const QRawFont font(QString::fromStdString(fontPath), 24);
  ASSERT_TRUE(font.isValid());
  EXPECT_EQ(font.familyName(), QString::fromStdString(glyphs.fontFamily()));
  const auto names = fontCodepointList();
  for (const auto &[symbol, glyph] : glyphs.entries()) {
    EXPECT_TRUE(font.supportsCharacter(static_cast<uint>(glyph.codepoint))) << symbol;
    if (names.empty())
      continue;
    const auto known = names.find(glyph.icon);
    // An assertion, since the next line would otherwise dereference the end iterator.
    ASSERT_NE(known, names.end()) << symbol << ": no glyph named " << glyph.icon;
    EXPECT_EQ(known->second, glyph.codepoint) << symbol;
  }
}

TEST(SymbolGlyphs, AnUnknownSymbolShowsItsCategoryElseAFolder) {
  const SymbolGlyphs &glyphs = SymbolGlyphs::shipped();
  const char32_t folder = glyphs.glyph("folder.fill")->codepoint;
  const char32_t games = glyphs.glyph("gamecontroller.fill")->codepoint;
  EXPECT_EQ(glyphs.codepointOrFallback("no.such.symbol", StorageCategory::games), games);
  EXPECT_EQ(glyphs.codepointOrFallback("no.such.symbol"), folder);
  EXPECT_EQ(glyphs.codepointOrFallback("", StorageCategory::other), folder);
  EXPECT_EQ(glyphs.codepointOrFallback("trash.fill", StorageCategory::games),
            glyphs.glyph("trash.fill")->codepoint);
  // Even without any table, a badge is never blank.
  EXPECT_NE(SymbolGlyphs().codepointOrFallback("anything"), 0u);
}

TEST(SymbolGlyphs, ABadTableLoadsEmptyWithAReason) {
  const bltest::TempDir dir;
  // Each reason need only occur within the error text. 110000 is read as hexadecimal, one past the
  // last Unicode codepoint 10ffff.
  const struct {
    const char *text, *reason;
  } cases[] = {
      {"not json", "no \"symbols\" object"},
      {R"({"symbols": []})", "no \"symbols\" object"},
      {R"({"symbols": {"a": {"icon": "x"}}})", "\"a\" has no codepoint"},
      {R"({"symbols": {"a": {"codepoint": "zz"}}})", "\"a\" has a bad codepoint"},
      {R"({"symbols": {"a": {"codepoint": "110000"}}})", "\"a\" has a bad codepoint"},
  };
  for (const auto &c : cases) {
    std::string error;
    const SymbolGlyphs table = SymbolGlyphs::load(tableFile(dir, c.text), &error);
    EXPECT_TRUE(table.entries().empty()) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
  std::string error;
  EXPECT_TRUE(SymbolGlyphs::load(dir.path() + "/missing.json", &error).entries().empty());
  EXPECT_NE(error.find("cannot be read"), std::string::npos);

  const SymbolGlyphs good = SymbolGlyphs::load(
      tableFile(dir, R"({"font": "F", "symbols": {"a.b": {"icon": "ab", "codepoint": "e001"}}})"));
  EXPECT_EQ(good.fontFamily(), "F");
  EXPECT_EQ(good.glyph("a.b"), (SymbolGlyph{"ab", 0xe001}));
}
