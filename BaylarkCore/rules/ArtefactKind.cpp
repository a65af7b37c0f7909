/*
 * Ties each kind to its stored name and its English and French labels through one table read in
 * both directions, and tells a matched folder's kind from its name and rule id alone, without
 * looking at the disk.
 */
#include "ArtefactKind.h"

#include "EnumTable.h"

namespace baylark::artefact_kind {
namespace {

// The second column is what gets stored: changing one makes values saved under the old text
// unreadable to fromRawValue. The labels can change freely.
constexpr EnumTable kinds(std::to_array<EnumCase<ArtefactKind>>({
    {ArtefactKind::nodeModules, "nodeModules", "npm dependencies", "dépendances npm"},
    {ArtefactKind::rustTarget, "rustTarget", "Rust build", "build Rust"},
    {ArtefactKind::pythonVenv, "pythonVenv", "Python environment", "environnement Python"},
    {ArtefactKind::cocoaPods, "cocoaPods", "CocoaPods", "CocoaPods"},
    {ArtefactKind::flutterTool, "flutterTool", "Flutter tooling", "outils Flutter"},
    {ArtefactKind::gradleCache, "gradleCache", "Gradle cache", "cache Gradle"},
    {ArtefactKind::nextBuild, "nextBuild", "Next.js build", "build Next.js"},
    {ArtefactKind::unityLibrary, "unityLibrary", "Unity Library", "Library Unity"},
    {ArtefactKind::other, "other", "build files", "fichiers de build"},
}));

} // namespace

std::string_view rawValue(ArtefactKind kind) { return kinds.rawValue(kind); }
LocalizedText label(ArtefactKind kind) { return kinds.label(kind); }
std::optional<ArtefactKind> fromRawValue(std::string_view text) { return kinds.fromRawValue(text); }

std::optional<ArtefactKind> classify(std::string_view ruleId, std::string_view folderName) {
  // The folder name decides first, whatever rule matched it.
  if (folderName == "node_modules")
    return ArtefactKind::nodeModules;
  if (folderName == "target")
    return ArtefactKind::rustTarget;
  if (folderName == ".venv" || folderName == "venv")
    return ArtefactKind::pythonVenv;
  if (folderName == "Pods")
    return ArtefactKind::cocoaPods;
  if (folderName == ".dart_tool")
    return ArtefactKind::flutterTool;
  if (folderName == ".gradle")
    return ArtefactKind::gradleCache;
  if (folderName == ".next")
    return ArtefactKind::nextBuild;
  // "Library" is too common a name to decide alone, so the rule must be Unity's as well. Under a
  // "project." rule the same folder is other.
  if (folderName == "Library" && ruleId.starts_with("unity."))
    return ArtefactKind::unityLibrary;
  // Reached only by names not settled above: "build" under a "project." rule is other, under a
  // different rule nothing.
  if (ruleId.starts_with("project."))
    return ArtefactKind::other;
  return std::nullopt;
}

} // namespace baylark::artefact_kind
