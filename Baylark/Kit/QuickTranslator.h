#pragma once
#include <QTranslator>

namespace baylark {

// Qt's translation of the QML texts (qsTr) through the kit's one text road: the source text is
// the English key of the "Localizable" table, looked up for the user's preferred languages.
// Install it on the application before the first view loads.
class WordingTranslator final : public QTranslator {
public:
  using QTranslator::QTranslator;
  QString translate(const char *context, const char *sourceText, const char *disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};

} // namespace baylark
