/*
 * Turns a matched cleanup rule and folder name into a kind of build artefact, and a kind into its
 * raw string or its English and French label. One constant table backs the raw strings, the labels
 * and the reverse lookup, so the two directions agree; classify uses no table and tests names in a
 * fixed order.
 */
#include "ArtefactKind.h"

namespace baylark::artefact_kind {
namespace {

struct KindFacts {
  ArtefactKind kind;
  std::string_view raw;
  std::string_view english;
  std::string_view french;
};

constexpr std::array<KindFacts, 9> facts = {{
    {ArtefactKind::nodeModules, "nodeModules", "npm dependencies", "dépendances npm"},
    {ArtefactKind::rustTarget, "rustTarget", "Rust build", "build Rust"},
    {ArtefactKind::pythonVenv, "pythonVenv", "Python environment", "environnement Python"},
    {ArtefactKind::cocoaPods, "cocoaPods", "CocoaPods", "CocoaPods"},
    {ArtefactKind::flutterTool, "flutterTool", "Flutter tooling", "outils Flutter"},
    {ArtefactKind::gradleCache, "gradleCache", "Gradle cache", "cache Gradle"},
    {ArtefactKind::nextBuild, "nextBuild", "Next.js build", "build Next.js"},
    {ArtefactKind::unityLibrary, "unityLibrary", "Unity Library", "Library Unity"},
    {ArtefactKind::other, "other", "build files", "fichiers de build"},
}};

// The enumerator's value is the row index, without a bounds check: rows must stand in the order of
// the enumerators, and a new kind needs its row at the same position.
const KindFacts &factsOf(ArtefactKind kind) { return facts[static_cast<size_t>(kind)]; }

} // namespace

std::string_view rawValue(ArtefactKind kind) { return factsOf(kind).raw; }
LocalizedText label(ArtefactKind kind) {
  return {{"en", std::string(factsOf(kind).english)}, {"fr", std::string(factsOf(kind).french)}};
}

// The match is exact, case included; unknown text gives nullopt, not the kind other.
std::optional<ArtefactKind> fromRawValue(std::string_view text) {
  for (const KindFacts &f : facts)
    if (f.raw == text)
      return f.kind;
  return std::nullopt;
}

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
  // The name Library alone is too common to decide: under a rule starting with "project." it
  // becomes other, under an unrelated rule nullopt.
  if (folderName == "Library" && ruleId.starts_with("unity."))
    return ArtefactKind::unityLibrary;
  if (ruleId.starts_with("project."))
    return ArtefactKind::other;
  return std::nullopt;
}

} // namespace baylark::artefact_kind
