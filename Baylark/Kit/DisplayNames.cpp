/*
 * Turns enumeration values into display text. The englishTitle overloads return untranslated
 * English, because title() hands it to localized() as the lookup key: storage, artefact and
 * downloads kinds go through english() to the core's own labels, while leftover kinds are worded
 * here. safetyText stands apart, since its words have already been through localized() when they
 * return.
 */
#include "Kit/DisplayNames.h"

#include "Kit/Wording.h"

namespace baylark {

namespace {

// Each label passed here must hold an "en" entry; there is no fallback text.
std::string english(const LocalizedText &label) { return label.values.at("en"); }

} // namespace

std::string englishTitle(StorageCategory category) { return english(label(category)); }

std::string englishTitle(Leftover::Kind kind) {
  using Kind = Leftover::Kind;
  switch (kind) {
  case Kind::applicationSupport:
    return "App data";
  case Kind::caches:
    return "Caches";
  case Kind::preferences:
    return "Preferences";
  case Kind::containers:
    return "Container";
  case Kind::groupContainers:
    return "Shared container";
  case Kind::savedState:
    return "Saved window state";
  case Kind::logs:
    return "Logs";
  case Kind::httpStorages:
    return "Web storage";
  case Kind::webKit:
    return "WebKit data";
  case Kind::cookies:
    return "Cookies";
  case Kind::launchAgents:
    return "Launch agents";
  case Kind::launchDaemons:
    return "Launch daemons";
  case Kind::crashReports:
    return "Crash reports";
  // other shares the final return with values outside the enumeration.
  case Kind::other:
    break;
  }
  return "Other files";
}

std::string englishTitle(ArtefactKind kind) { return english(artefact_kind::label(kind)); }

std::string englishTitle(DownloadsHygiene::Kind kind) {
  return english(DownloadsHygiene::localizedTitle(kind));
}

std::string safetyText(Safety safety) {
  switch (safety) {
  case Safety::safe:
    return localized("Safe to remove");
  case Safety::review:
    return localized("Review first");
  case Safety::keep:
    return localized("Your data");
  }
  return {};
}

} // namespace baylark
