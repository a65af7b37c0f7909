#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Categorizer.h"

namespace baylark {

// The glyph of the icon font that stands for a symbol name.
struct SymbolGlyph {
  std::string icon;       // the glyph's own name in the font
  char32_t codepoint = 0; // where the font keeps it
  bool operator==(const SymbolGlyph &) const = default;
};

// The table from symbol names to glyphs, read from the shipped symbols.json:
//   {"font": family, "fontFile": file name, "symbols": {name: {"icon": ..., "codepoint": hex}}}
class SymbolGlyphs {
public:
  // Reads a table; an unreadable or malformed file gives an empty table and `error` says why.
  static SymbolGlyphs load(const std::string &path, std::string *error = nullptr);
  // The shipped table, read once for the process. Safe from any thread.
  static const SymbolGlyphs &shipped();
  static std::string shippedPath();

  const std::string &fontFamily() const { return fontFamily_; }
  const std::string &fontFile() const { return fontFile_; }
  // Where the font file is installed (the XDG data folders' fonts/), or "" when it is not.
  std::string fontPath() const;
  const std::map<std::string, SymbolGlyph, std::less<>> &entries() const { return entries_; }

  std::optional<SymbolGlyph> glyph(std::string_view symbol) const;
  // Never empty: an unknown symbol shows its category's symbol, and with that missing too,
  // a folder.
  char32_t codepointOrFallback(std::string_view symbol,
                               StorageCategory category = StorageCategory::other) const;

private:
  std::string fontFamily_;
  std::string fontFile_;
  std::map<std::string, SymbolGlyph, std::less<>> entries_;
};

} // namespace baylark
