#include "ShellState.h"

#include <QLocale>
#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Bytes.h"
#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"
#include "Kit/QtText.h"
#include "Kit/RuleSymbol.h"
#include "ListFigures.h"

namespace baylark::shell {

std::string_view routeName(Route route) {
  switch (route) {
  case Route::access:
    return "access";
  case Route::welcome:
    return "welcome";
  case Route::trends:
    return "trends";
  case Route::cloud:
    return "cloud";
  case Route::scanning:
    return "scanning";
  case Route::failed:
    return "failed";
  case Route::home:
    return "home";
  case Route::explore:
    return "explore";
  case Route::smart:
    return "smart";
  case Route::reclaim:
    return "reclaim";
  case Route::systemData:
    return "systemData";
  case Route::projects:
    return "projects";
  case Route::downloads:
    return "downloads";
  case Route::apps:
    return "apps";
  case Route::history:
    return "history";
  case Route::search:
    return "search";
  }
  return "home";
}

namespace {

Route screenRoute(const Screen &screen) {
  switch (screen.kind) {
  case Screen::Kind::explore:
    return Route::explore;
  case Screen::Kind::smart:
    return Route::smart;
  case Screen::Kind::reclaim:
    return Route::reclaim;
  case Screen::Kind::systemData:
    return Route::systemData;
  case Screen::Kind::projects:
    return Route::projects;
  case Screen::Kind::downloads:
    return Route::downloads;
  case Screen::Kind::apps:
    return Route::apps;
  case Screen::Kind::history:
    return Route::history;
  case Screen::Kind::trends:
    return Route::trends;
  case Screen::Kind::cloud:
    return Route::cloud;
  }
  return Route::explore;
}

} // namespace

Route route(const Phase &phase, const Screen &screen, bool searchIsEmpty) {
  using K = Phase::Kind;
  switch (phase.kind()) {
  case K::needsAccess:
    return Route::access;
  case K::welcome:
    return Route::welcome;
  default:
    break;
  }
  if (screen.kind == Screen::Kind::trends)
    return Route::trends;
  if (screen.kind == Screen::Kind::cloud)
    return Route::cloud;
  switch (phase.kind()) {
  case K::scanning:
  case K::idle:
  case K::analyzing:
    return Route::scanning;
  case K::failed:
    return Route::failed;
  case K::home:
    return Route::home;
  default:
    break;
  }
  return searchIsEmpty ? screenRoute(screen) : Route::search;
}

bool isOnboarding(const Phase &phase) {
  return phase.kind() == Phase::Kind::needsAccess || phase.kind() == Phase::Kind::welcome;
}

bool entersWithScreenTransition(Route route) {
  switch (route) {
  case Route::access:
  case Route::welcome:
  case Route::scanning:
  case Route::failed:
  case Route::home:
  case Route::search:
    return false;
  default:
    return true;
  }
}

QString routeTitle(Route route, const Screen &screen) {
  switch (route) {
  case Route::access:
    return QStringLiteral("Full Disk Access");
  case Route::welcome:
    return QStringLiteral("Welcome to Baylark");
  case Route::trends:
    return QStringLiteral("Storage Weather");
  case Route::cloud:
    return QStringLiteral("Keep in the Cloud");
  case Route::scanning:
    return QStringLiteral("Scanning…");
  case Route::failed:
    return QStringLiteral("Scan failed");
  case Route::home:
    return QStringLiteral("Overview");
  case Route::explore:
    return QStringLiteral("Map");
  case Route::smart:
    return q(title(screen.category));
  case Route::reclaim:
    return QStringLiteral("Free Up Space");
  case Route::systemData:
    return QStringLiteral("System Data, explained");
  case Route::projects:
    return QStringLiteral("Projects");
  case Route::downloads:
    return QStringLiteral("Downloads Cleanup");
  case Route::apps:
    return QStringLiteral("Uninstall Apps");
  case Route::history:
    return QStringLiteral("History");
  case Route::search:
    return QStringLiteral("Search");
  }
  return {};
}

std::string routeSymbol(Route route) {
  switch (route) {
  case Route::trends:
    return "cloud.sun.fill";
  case Route::cloud:
    return "icloud.fill";
  case Route::explore:
    return "square.grid.3x3.fill";
  case Route::reclaim:
    return "sparkles";
  case Route::systemData:
    return "gearshape.2.fill";
  case Route::projects:
    return "moon.zzz.fill";
  case Route::downloads:
    return "arrow.down.circle.fill";
  case Route::apps:
    return "shippingbox.fill";
  case Route::history:
    return "clock.arrow.circlepath";
  case Route::failed:
    return "exclamationmark.triangle";
  case Route::scanning:
    return "internaldrive.fill";
  default:
    return "house.fill";
  }
}

QString scanStatus(const Phase &phase, const std::string &locale) {
  if (phase.kind() == Phase::Kind::analyzing)
    return QStringLiteral("Analyzing…");
  if (phase.kind() != Phase::Kind::scanning)
    return {};
  return QStringLiteral("%1 files · %2")
      .arg(QLocale().toString(qulonglong(phase.files())), q(Bytes::format(phase.bytes(), locale)));
}

Toolbar toolbar(const Phase &phase, const Screen &screen) {
  if (phase.kind() != Phase::Kind::ready)
    return {};
  const bool explore = screen.kind == Screen::Kind::explore;
  return {explore, explore, true};
}

namespace {

// The name of the user who owns the path (itself, a link not followed) when that is not this
// process's user; nothing when it is ours or cannot be read.
std::optional<std::string> otherOwner(const std::string &path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || info.st_uid == ::geteuid())
    return std::nullopt;
  if (const passwd *user = ::getpwuid(info.st_uid); user && user->pw_name && *user->pw_name)
    return std::string(user->pw_name);
  return std::to_string(info.st_uid);
}

} // namespace

Confirmation trashConfirmation(const AppModel &model, const std::string &locale) {
  Confirmation confirmation;
  const std::optional<int> pending = model.pendingTrash();
  confirmation.shown = pending.has_value();
  confirmation.confirmLabel = QStringLiteral("Move to Trash");
  if (!pending)
    return confirmation;
  if (model.isCurrentNode(*pending))
    confirmation.title = QStringLiteral("Move “%1” (%2) to the Trash?")
                             .arg(model.displayName(*pending),
                                  q(Bytes::format(model.tree()->size(*pending), locale)));
  const Removal verdict = model.removalVerdict(*pending);
  if (const ActionPlan *plan = verdict.command()) {
    confirmation.confirmLabel = QStringLiteral("Remove");
    confirmation.message =
        QStringLiteral("%1 It runs “%2” and cannot be undone from Baylark; the tool can recreate "
                       "it later.")
            .arg(q(plan->localizedSummary(model.env().user->preferredLanguages())),
                 q(plan->commandLine()));
  } else if (const std::string *reason = verdict.blockedMessage()) {
    confirmation.message = q(*reason);
  } else {
    confirmation.message = QStringLiteral("You can undo with Ctrl+Z or restore it from History.");
    if (const auto owner = otherOwner(model.tree()->path(*pending)))
      confirmation.message =
          QStringLiteral("It belongs to another user, %1. ").arg(q(*owner)) + confirmation.message;
  }
  return confirmation;
}

CommandStates commandStates(AppModel &model) {
  const std::optional<int> selection = model.selection();
  const bool undoable = model.journal().lastUndoableBatch().has_value();
  if (!selection || !model.isCurrentNode(*selection))
    return {false, false, undoable};
  // The verdict and the claim decide, as they do for the inspector and the context menus.
  const auto &collector = model.collector();
  const bool collected =
      std::find(collector.begin(), collector.end(), *selection) != collector.end();
  const std::vector<ListMenuItem> menu =
      listMenu(selection, model.removalVerdict(*selection),
               claimSafety(model.categorizer().get(), *selection), collected);
  return {menu[0].enabled, menu[1].enabled, undoable};
}

ScanTarget volumeTarget(const VolumeInfo &volume, const ScanTarget &startup) {
  if (volume.path == startup.path)
    return startup;
  return {volume.path, volume.name,
          volume.isInternal ? "internaldrive.fill" : "externaldrive.fill"};
}

namespace {

constexpr Rgb blue = Palette::blue;
constexpr Rgb green = Palette::green;
constexpr Rgb slate = Palette::slate;
constexpr Rgb violet = Palette::violet;
constexpr Rgb sky = Palette::sky;

SidebarRow navigation(const char *title, const char *symbol, Rgb tint, Screen screen,
                      std::optional<uint64_t> bytes = std::nullopt) {
  SidebarRow row;
  row.kind = SidebarRow::Kind::navigation;
  row.title = QString::fromUtf8(title);
  row.symbol = symbol;
  row.tint = tint;
  row.screen = screen;
  row.bytes = bytes;
  return row;
}

SidebarRow location(const AppModel &model, ScanTarget target, const VolumeInfo *volume) {
  SidebarRow row;
  row.kind = SidebarRow::Kind::location;
  row.title = q(target.name);
  row.symbol = target.symbol;
  row.tint = target == model.env().homeTarget() ? Palette::orange : Palette::steel;
  row.isCurrentTarget = target == model.target();
  if (volume) {
    row.bytes = volume->freeStatfs;
    if (volume->total != 0)
      row.usedFraction = double(volume->used()) / double(volume->total);
  }
  row.target = std::move(target);
  return row;
}

std::optional<uint64_t> downloadsBytes(const AppModel &model) {
  if (model.downloadFindings().empty())
    return std::nullopt;
  uint64_t sum = 0;
  for (const auto &finding : model.downloadFindings())
    if (model.isCurrentNode(finding.node))
      sum += model.tree()->size(finding.node);
  return sum;
}

std::optional<uint64_t> appsBytes(const AppModel &model) {
  if (model.installedApps().empty())
    return std::nullopt;
  uint64_t sum = 0;
  for (const InstalledApp &app : model.installedApps())
    if (!app.isProtected)
      sum += app.bytes.value_or(0);
  return sum;
}

std::optional<uint64_t> projectsBytes(const AppModel &model) {
  if (model.projects().empty())
    return std::nullopt;
  uint64_t sum = 0;
  for (const DevProject &project : model.projects())
    sum += project.artefactBytes();
  return sum;
}

} // namespace

std::vector<SidebarSection> sidebarSections(const AppModel &model) {
  std::vector<SidebarSection> sections;
  const bool ready = model.phase().kind() == Phase::Kind::ready;
  if (!ready) {
    SidebarRow overview;
    overview.kind = SidebarRow::Kind::overview;
    overview.title = QStringLiteral("Overview");
    overview.symbol = "house.fill";
    overview.tint = blue;
    sections.push_back(
        {{},
         {overview, navigation("Storage Weather", "cloud.sun.fill", sky, Screen::Kind::trends),
          navigation("Keep in the Cloud", "icloud.fill", blue, Screen::Kind::cloud)}});
  }

  SidebarSection locations{QStringLiteral("Locations"), {}};
  locations.rows.push_back(location(model, model.env().homeTarget(), nullptr));
  const ScanTarget startup = model.env().startupTarget();
  for (const VolumeInfo &volume : model.volumes())
    locations.rows.push_back(location(model, volumeTarget(volume, startup), &volume));
  SidebarRow choose;
  choose.kind = SidebarRow::Kind::chooseFolder;
  choose.title = QStringLiteral("Scan a Folder…");
  choose.symbol = "folder.badge.plus";
  locations.rows.push_back(choose);
  sections.push_back(std::move(locations));
  if (!ready)
    return sections;

  const std::shared_ptr<ScanTree> &tree = model.tree();
  std::optional<uint64_t> mapBytes;
  if (tree && tree->count() > 0)
    mapBytes = tree->size(0);
  sections.push_back(
      {QStringLiteral("Explore"),
       {navigation("Map", "square.grid.3x3.fill", blue, Screen::Kind::explore, mapBytes),
        navigation("Free Up Space", "sparkles", green, Screen::Kind::reclaim, model.reclaimable()),
        navigation("System Data, explained", "gearshape.2.fill", slate, Screen::Kind::systemData),
        navigation("Downloads Cleanup", "arrow.down.circle.fill", green, Screen::Kind::downloads,
                   downloadsBytes(model)),
        navigation("Uninstall Apps", "shippingbox.fill", blue, Screen::Kind::apps,
                   appsBytes(model)),
        navigation("Projects", "moon.zzz.fill", violet, Screen::Kind::projects,
                   projectsBytes(model)),
        navigation("Storage Weather", "cloud.sun.fill", sky, Screen::Kind::trends),
        navigation("Keep in the Cloud", "icloud.fill", blue, Screen::Kind::cloud),
        navigation("History", "clock.arrow.circlepath", slate, Screen::Kind::history)}});

  SidebarSection smart{QStringLiteral("Smart Views"), {}};
  for (const auto &[category, bytes] : model.categoryTotals()) {
    if (bytes <= smartViewMinimum)
      continue;
    SidebarRow row;
    row.kind = SidebarRow::Kind::navigation;
    row.title = q(title(category));
    row.symbol = std::string(symbol(category));
    row.tint = tint(category);
    row.screen = Screen::smart(category);
    row.bytes = bytes;
    smart.rows.push_back(std::move(row));
  }
  sections.push_back(std::move(smart));
  return sections;
}

bool isPreviewableImage(const std::string &path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return false;
  const QString extension = QString::fromStdString(path.substr(dot + 1)).toLower();
  for (const char *known : {"png", "jpg", "jpeg", "gif", "webp", "bmp"})
    if (extension == QLatin1String(known))
      return true;
  return false;
}

Preview preview(const AppModel &model, const std::string &locale) {
  Preview shown;
  const std::optional<QUrl> &url = model.quickLookURL();
  if (!url || !url->isLocalFile())
    return shown;
  const std::string path = url->toLocalFile().toStdString();
  shown.shown = true;
  shown.path = q(displayPath(path, model.env().user->homeFolder()));
  shown.name = q(path.substr(path.rfind('/') + 1));
  const std::optional<int> selection = model.selection();
  if (selection && model.isCurrentNode(*selection) && model.tree()->path(*selection) == path) {
    shown.name = model.displayName(*selection);
    shown.size = q(Bytes::format(model.tree()->size(*selection), locale));
  }
  // Only a regular file is decoded: never a FIFO, a device or a link to one.
  struct stat facts {};
  if (isPreviewableImage(path) && ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
    shown.image = url->toString();
  return shown;
}

ToastLook toastLook(ToastSeverity severity) {
  switch (severity) {
  case ToastSeverity::success:
    return {"checkmark.circle.fill", {0.2f, 0.78f, 0.35f}};
  case ToastSeverity::partial:
    return {"exclamationmark.triangle.fill", {1.0f, 0.62f, 0.04f}};
  case ToastSeverity::failure:
    return {"xmark.octagon.fill", {1.0f, 0.23f, 0.19f}};
  }
  return {"checkmark.circle.fill", {0.2f, 0.78f, 0.35f}};
}

} // namespace baylark::shell
