/*
 * Gives QML the icon font's family and turns symbol names and rule ids into text, using the
 * shipped glyph table and the rule prefixes. ruleSymbol() returns a symbol name, which glyph()
 * then turns into a drawable character.
 */
#include "Kit/QuickSymbols.h"

#include <QFontDatabase>

#include "Kit/QuickPalette.h"
#include "Kit/RuleSymbol.h"
#include "Kit/SymbolGlyphs.h"

namespace baylark {

namespace {

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Registers the font as soon as QML creates the singleton, before a glyph is asked of it.
QuickSymbols::QuickSymbols(QObject *parent) : QObject(parent) { fontFamily(); }

QString QuickSymbols::fontFamily() {
  static const QString family = [] {
    const SymbolGlyphs &glyphs = SymbolGlyphs::shipped();
    const QString path = QString::fromStdString(glyphs.fontPath());
    // The installed font is also known to fontconfig; adding the file makes sure of it.
    if (!path.isEmpty()) {
      const int id = QFontDatabase::addApplicationFont(path);
      // A font that failed to load has id -1 and no families, so the table's own family name is
      // used.
      const QStringList families = QFontDatabase::applicationFontFamilies(id);
      if (!families.isEmpty())
        return families.constFirst();
    }
    return QString::fromStdString(glyphs.fontFamily());
  }();
  return family;
}

QString QuickSymbols::glyph(const QString &symbol, const QString &category) const {
  const char32_t codepoint = SymbolGlyphs::shipped().codepointOrFallback(
      symbol.toStdString(), categoryNamed(category).value_or(StorageCategory::other));
  // A code point above 0xffff becomes two UTF-16 units, so the text can be longer than one QChar.
  return QString::fromUcs4(&codepoint, 1);
}

QString QuickSymbols::ruleSymbol(const QString &ruleId, const QString &categoryKey) const {
  return fromView(baylark::ruleSymbol(ruleId.toStdString(), categoryKey.toStdString()));
}

} // namespace baylark
