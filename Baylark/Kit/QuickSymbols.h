#pragma once
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace baylark {

// Symbol names to glyphs of the icon font, and the symbols of rules and categories.
class QuickSymbols : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(Symbols)
  QML_SINGLETON
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
  explicit QuickSymbols(QObject *parent = nullptr);

  // Registers the icon font with the application once; the family to draw glyphs in.
  static QString fontFamily();

  // The glyph as text; an unknown symbol gives the category's glyph, never nothing.
  Q_INVOKABLE QString glyph(const QString &symbol, const QString &category = "other") const;
  Q_INVOKABLE QString ruleSymbol(const QString &ruleId, const QString &categoryKey) const;
};

} // namespace baylark
