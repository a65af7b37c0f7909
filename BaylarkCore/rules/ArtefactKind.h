#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "LocalizedText.h"

namespace baylark {

// The kinds of rebuildable project folders; the raw value is the stored form.
enum class ArtefactKind {
  nodeModules,
  rustTarget,
  pythonVenv,
  cocoaPods,
  flutterTool,
  gradleCache,
  nextBuild,
  unityLibrary,
  other,
};

namespace artefact_kind {

inline constexpr std::array<ArtefactKind, 9> allCases = {
    ArtefactKind::nodeModules, ArtefactKind::rustTarget,   ArtefactKind::pythonVenv,
    ArtefactKind::cocoaPods,   ArtefactKind::flutterTool,  ArtefactKind::gradleCache,
    ArtefactKind::nextBuild,   ArtefactKind::unityLibrary, ArtefactKind::other,
};

std::string_view rawValue(ArtefactKind kind);
// Exact, case-sensitive; nothing for any other text.
std::optional<ArtefactKind> fromRawValue(std::string_view text);

// The kind of a folder a catalog rule matched; nothing when it is no project artefact.
std::optional<ArtefactKind> classify(std::string_view ruleId, std::string_view folderName);

// The display text of the kind, in English and French.
LocalizedText label(ArtefactKind kind);

} // namespace artefact_kind
} // namespace baylark
