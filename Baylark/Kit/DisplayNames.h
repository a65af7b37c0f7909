#pragma once
#include <string>
#include <vector>

#include "ArtefactKind.h"
#include "Categorizer.h"
#include "DownloadsHygiene.h"
#include "Kit/Wording.h"
#include "Leftovers.h"

namespace baylark {

// The English display names of the core's enumerations (the core's own English labels, but for
// the leftovers, which read shorter here). Each is also the key of the application's string
// table ("Localizable").
std::string englishTitle(StorageCategory category);
std::string englishTitle(Leftover::Kind kind);
std::string englishTitle(ArtefactKind kind);
std::string englishTitle(DownloadsHygiene::Kind kind);

// The display name: the translation for the first preferred language that has one, else the
// English text.
template <class Kind>
requires requires(Kind kind) { englishTitle(kind); }
std::string title(Kind kind, const std::vector<std::string> &languages = preferredLanguages()) {
  return localized(englishTitle(kind), languages);
}
// A rule's safety in words: "Safe to remove", "Review first", "Your data".
std::string safetyText(Safety safety);

} // namespace baylark
