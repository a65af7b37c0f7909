#pragma once
#include <string>
#include <vector>

#include "ArtefactKind.h"
#include "Categorizer.h"
#include "DownloadsHygiene.h"
#include "Leftovers.h"

namespace baylark {

// The English display names of the core's enumerations. Each is also the key of the
// application's string table ("Localizable"): the translation for the first preferred language
// that has one, else the English text.
std::string_view englishTitle(StorageCategory category);
std::string_view englishTitle(Leftover::Kind kind);
std::string_view englishTitle(ArtefactKind kind);
std::string_view englishTitle(DownloadsHygiene::Kind kind);

std::string title(StorageCategory category,
                  const std::vector<std::string> &languages = preferredLanguages());
std::string title(Leftover::Kind kind,
                  const std::vector<std::string> &languages = preferredLanguages());
std::string title(ArtefactKind kind,
                  const std::vector<std::string> &languages = preferredLanguages());
std::string title(DownloadsHygiene::Kind kind,
                  const std::vector<std::string> &languages = preferredLanguages());
// A rule's safety in words: "Safe to remove", "Review first", "Your data".
std::string safetyText(Safety safety);

} // namespace baylark
