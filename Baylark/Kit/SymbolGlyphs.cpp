/*
 * Reads the table that maps symbol names to code points of the icon font, finds the font file on
 * disk and looks glyphs up. shipped() loads the table once per process and keeps it, even when
 * loading failed and it is empty. Lookups then still work, because codepointOrFallback() ends in a
 * built-in code point.
 */
#include "Kit/SymbolGlyphs.h"

#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Kit/RuleSymbol.h"
#include "TextSplit.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// The folder glyph of the icon font: the last resort when the table itself is unreadable.
constexpr char32_t folderCodepoint = 0xe2c7;

std::optional<char32_t> parseCodepoint(const std::string &hex) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  // The whole text must be hexadecimal digits: "e2c7" passes, but "0xe2c7" stops at the x and is
  // refused. Zero and values beyond Unicode's last code point are refused too.
  if (error != std::errc() || end != hex.data() + hex.size() || value == 0 || value > 0x10ffff)
    return std::nullopt;
  return static_cast<char32_t>(value);
}

} // namespace

// All or nothing: one bad entry discards the entries read so far and returns an empty table, with
// the reason in `error` unless that is null.
SymbolGlyphs SymbolGlyphs::load(const std::string &path, std::string *error) {
  const auto fail = [&](std::string why) {
    if (error)
      *error = path + ": " + why;
    return SymbolGlyphs();
  };
  const std::optional<std::string> text = readWholeFile(path);
  if (!text)
    return fail("cannot be read");
  // With exceptions off, malformed JSON gives a discarded value, which is no object and so fails
  // the next check.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (!doc.is_object() || !doc.contains("symbols") || !doc["symbols"].is_object())
    return fail("no \"symbols\" object");
  SymbolGlyphs table;
  table.fontFamily_ = doc.value("font", "");
  table.fontFile_ = doc.value("fontFile", "");
  for (const auto &[name, value] : doc["symbols"].items()) {
    if (!value.is_object() || !value.contains("codepoint") || !value["codepoint"].is_string())
      return fail("\"" + name + "\" has no codepoint");
    const std::optional<char32_t> codepoint = parseCodepoint(value["codepoint"]);
    if (!codepoint)
      return fail("\"" + name + "\" has a bad codepoint");
    table.entries_[name] = {value.value("icon", ""), *codepoint};
  }
  return table;
}

std::string SymbolGlyphs::shippedPath() { return paths::resourcesFolder() + "/symbols.json"; }

const SymbolGlyphs &SymbolGlyphs::shipped() {
  static const SymbolGlyphs table = load(shippedPath());
  return table;
}

std::string SymbolGlyphs::fontPath() const {
  // Only a bare file name is accepted; a slash could lead out of the font folder built below.
  if (fontFile_.empty() || fontFile_.find('/') != std::string::npos)
    return "";
  const char *dirs = std::getenv("XDG_DATA_DIRS");
  // An unset or empty variable means the two standard folders. Earlier folders win, and within
  // each one truetype comes before opentype.
  for (const std::string &dir :
       splitDroppingEmpty(dirs && *dirs ? dirs : "/usr/local/share:/usr/share", ':')) {
    for (const char *kind : {"truetype", "opentype"}) {
      const std::string path =
          dir + "/fonts/" + kind + "/material-design-icons-iconfont/" + fontFile_;
      if (::access(path.c_str(), R_OK) == 0)
        return path;
    }
  }
  return "";
}

std::optional<SymbolGlyph> SymbolGlyphs::glyph(std::string_view symbol) const {
  const auto found = entries_.find(symbol);
  if (found == entries_.end())
    return std::nullopt;
  return found->second;
}

// Tries the name itself, then the category's symbol, then the symbol of `other`, and last the
// constant, which an empty table always reaches.
char32_t SymbolGlyphs::codepointOrFallback(std::string_view name, StorageCategory category) const {
  if (const auto own = glyph(name))
    return own->codepoint;
  if (const auto byCategory = glyph(symbol(category)))
    return byCategory->codepoint;
  if (const auto folder = glyph(symbol(StorageCategory::other)))
    return folder->codepoint;
  return folderCodepoint;
}

} // namespace baylark
