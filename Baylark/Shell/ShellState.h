#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppModel.h"
#include "Kit/Palette.h"
#include "Kit/QuickConfirmation.h"
#include "ModelTypes.h"
#include "VolumeInfo.h"

// What the main window shows, decided from the model's state alone: the detail route, the
// sidebar's rows, the toolbar, the trash confirmation's wording, the menu commands' enabled
// states and the toast's look. Pure functions of the model, main thread; the QML only binds.
namespace baylark::shell {

// The screen that fills the detail column.
enum class Route {
  access,
  welcome,
  trends,
  cloud,
  scanning,
  failed,
  home,
  explore,
  smart,
  reclaim,
  systemData,
  projects,
  downloads,
  apps,
  history,
  search
};
std::string_view routeName(Route route);

// The first matching row of the routing table: onboarding first, then a query typed in the ready
// phase (the results, over any screen), then the two screens that need no scan, then the phase,
// and in the ready phase the chosen screen.
Route route(const Phase &phase, const Screen &screen, bool searchIsEmpty);
// The welcome and access screens take the whole window (no sidebar, no sidebar toggle).
bool isOnboarding(const Phase &phase);
// Routes entered with the scale-and-rise transition (the others fade or cut).
bool entersWithScreenTransition(Route route);

// The name and symbol of a routed screen, for a stand-in until the screen itself is built.
QString routeTitle(Route route, const Screen &screen);
std::string routeSymbol(Route route);
// The scan's progress as words: files and bytes counted so far.
QString scanStatus(const Phase &phase, const std::string &locale);

// The detail column's toolbar; nothing outside the ready phase.
struct Toolbar {
  bool breadcrumbs = false;
  bool viewModeSwitch = false;
  bool rescan = false;
  bool operator==(const Toolbar &) const = default;
};
Toolbar toolbar(const Phase &phase, const Screen &screen);

// The move-to-Trash confirmation for the model's pending node; empty texts when none is pending.
Confirmation trashConfirmation(const AppModel &model, const std::string &locale);

// Whether the menu commands that depend on the model can run now.
struct CommandStates {
  bool moveToTrash = false;
  bool addToCollector = false;
  bool undoMoveToTrash = false;
  bool operator==(const CommandStates &) const = default;
};
CommandStates commandStates(AppModel &model);

// One row of the sidebar.
struct SidebarRow {
  enum class Kind { overview, navigation, location, chooseFolder };
  Kind kind = Kind::navigation;
  QString title;
  std::string symbol;
  Rgb tint;
  std::optional<Screen> screen;       // navigation rows
  std::optional<uint64_t> bytes;      // the trailing count, when shown
  std::optional<ScanTarget> target;   // location rows
  bool isCurrentTarget = false;       // drawn in semibold
  std::optional<double> usedFraction; // the capacity bar, when shown
};
struct SidebarSection {
  QString header; // empty for the start section
  std::vector<SidebarRow> rows;
};
// Categories at or below this many bytes get no row among the smart views.
inline constexpr uint64_t smartViewMinimum = 50000000;
std::vector<SidebarSection> sidebarSections(const AppModel &model);
// The location row of a volume: the startup volume is named as the model names it.
ScanTarget volumeTarget(const VolumeInfo &volume, const ScanTarget &startup);

// The in-app preview of the model's quickLookURL: the item's facts and, for a regular image
// file, the image. A scanned file is never handed to another program.
struct Preview {
  bool shown = false;
  QString name;
  QString path;  // as shown to the user
  QString size;  // empty when the item is not a node of the tree
  QString image; // a file URL, or empty
};
Preview preview(const AppModel &model, const std::string &locale);
// Image files the preview decodes itself (by extension, letter case ignored).
bool isPreviewableImage(const std::string &path);

// The toast's sign and colour by the outcome it reports.
struct ToastLook {
  std::string symbol;
  Rgb color;
};
ToastLook toastLook(ToastSeverity severity);
// How long a toast stays before it clears itself, seconds.
inline constexpr double toastLifetime = 6;

} // namespace baylark::shell
