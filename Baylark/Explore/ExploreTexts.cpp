#include "ExploreTexts.h"

#include "ExploreText.h"
#include "InspectorFigures.h"

namespace baylark {

QString ExploreTexts::safetyText(const QString &safety) const {
  const auto value = safetyFromRawValue(safety.toStdString());
  return value ? QString::fromStdString(baylark::safetyText(*value)) : QString();
}

QString ExploreTexts::text(const QString &english) const {
  return QString::fromStdString(localized(english.toStdString()));
}

} // namespace baylark
