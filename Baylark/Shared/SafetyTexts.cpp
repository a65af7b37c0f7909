/*
 * Maps a raw safety value from QML to its wording, or to an empty string.
 */
#include "SafetyTexts.h"

#include "Kit/DisplayNames.h"

namespace baylark {

QString SafetyTexts::safetyText(const QString &safety) const {
  const auto value = safetyFromRawValue(safety.toStdString());
  return value ? QString::fromStdString(baylark::safetyText(*value)) : QString();
}

} // namespace baylark
