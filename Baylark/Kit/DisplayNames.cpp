#include "Kit/DisplayNames.h"

#include "Kit/Wording.h"

namespace baylark {

std::string_view englishTitle(StorageCategory category) {
  switch (category) {
  case StorageCategory::apps:
    return "Applications";
  case StorageCategory::developer:
    return "Developer";
  case StorageCategory::ai:
    return "AI Models";
  case StorageCategory::media:
    return "Photos & Media";
  case StorageCategory::documents:
    return "Documents";
  case StorageCategory::games:
    return "Games & 3D";
  case StorageCategory::system:
    return "System";
  case StorageCategory::caches:
    return "Caches & Leftovers";
  case StorageCategory::other:
    break;
  }
  return "Other";
}

std::string_view englishTitle(Leftover::Kind kind) {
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
  case Kind::other:
    break;
  }
  return "Other files";
}

std::string_view englishTitle(ArtefactKind kind) {
  switch (kind) {
  case ArtefactKind::nodeModules:
    return "npm dependencies";
  case ArtefactKind::rustTarget:
    return "Rust build";
  case ArtefactKind::pythonVenv:
    return "Python environment";
  case ArtefactKind::cocoaPods:
    return "CocoaPods";
  case ArtefactKind::flutterTool:
    return "Flutter tooling";
  case ArtefactKind::gradleCache:
    return "Gradle cache";
  case ArtefactKind::nextBuild:
    return "Next.js build";
  case ArtefactKind::unityLibrary:
    return "Unity Library";
  case ArtefactKind::other:
    break;
  }
  return "build files";
}

std::string_view englishTitle(DownloadsHygiene::Kind kind) {
  using Kind = DownloadsHygiene::Kind;
  switch (kind) {
  case Kind::installedInstaller:
    return "Installers of apps you already installed";
  case Kind::extractedArchive:
    return "Archives already extracted";
  case Kind::duplicateDownload:
    break;
  }
  return "Downloaded twice";
}

std::string title(StorageCategory category, const std::vector<std::string> &languages) {
  return localized(std::string(englishTitle(category)), languages);
}
std::string title(Leftover::Kind kind, const std::vector<std::string> &languages) {
  return localized(std::string(englishTitle(kind)), languages);
}
std::string title(ArtefactKind kind, const std::vector<std::string> &languages) {
  return localized(std::string(englishTitle(kind)), languages);
}
std::string title(DownloadsHygiene::Kind kind, const std::vector<std::string> &languages) {
  return localized(std::string(englishTitle(kind)), languages);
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
