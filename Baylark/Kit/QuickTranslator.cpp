#include "Kit/QuickTranslator.h"

#include "Kit/Wording.h"

namespace baylark {

QString WordingTranslator::translate(const char *, const char *sourceText, const char *,
                                     int) const {
  if (!sourceText)
    return {};
  // A null string lets Qt show the source text itself.
  const auto text = translation(sourceText);
  return text ? QString::fromStdString(*text) : QString();
}

} // namespace baylark
