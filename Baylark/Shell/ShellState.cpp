/*
 * Turns the model's state into plain values for the window: which route shows, its title and
 * symbol, the toolbar, the Trash question, the enabled commands, the sidebar, the preview and the
 * look of a toast. The functions read their arguments when called and keep nothing between calls,
 * so a caller has to ask again after the model changes. One table ties routes to names, titles,
 * symbols and chosen screens; routing, headings and sidebar rows all read it, which keeps them in
 * step.
 */
#include "ShellState.h"

#include <QLocale>
#include <algorithm>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AppsFigures.h"
#include "Bytes.h"
#include "Kit/DisplayNames.h"
#include "Kit/PathDisplay.h"
#include "Kit/QtText.h"
#include "Kit/RuleSymbol.h"
#include "ListFigures.h"

namespace baylark::shell {

namespace {

// What each route is called and shows: its name for the QML, its title and symbol (in the
// sidebar too), and the chosen screen it stands for. A smart view's title is its category's.
struct RouteFacts {
  Route route;
  std::string_view name;
  // Null only for the smart route; QString::fromUtf8 turns a null into an empty string.
  const char *title;
  const char *symbol;
  // Empty for the routes that the phase or the search brings up. A kind belongs in one row only,
  // since screenFacts takes the first match.
  std::optional<Screen::Kind> screen;
};

// Rows are found by their route or screen, not by position, so their order is free. A route
// without a row gets the name "home", an empty title and the house symbol.
constexpr RouteFacts routeTable[] = {
    {Route::access, "access", "Full Disk Access", "house.fill", std::nullopt},
    {Route::welcome, "welcome", "Welcome to Baylark", "house.fill", std::nullopt},
    {Route::trends, "trends", "Storage Weather", "cloud.sun.fill", Screen::Kind::trends},
    {Route::cloud, "cloud", "Keep in the Cloud", "icloud.fill", Screen::Kind::cloud},
    {Route::scanning, "scanning", "Scanning…", "internaldrive.fill", std::nullopt},
    {Route::failed, "failed", "Scan failed", "exclamationmark.triangle", std::nullopt},
    {Route::home, "home", "Overview", "house.fill", std::nullopt},
    {Route::explore, "explore", "Map", "square.grid.3x3.fill", Screen::Kind::explore},
    {Route::smart, "smart", nullptr, "house.fill", Screen::Kind::smart},
    {Route::reclaim, "reclaim", "Free Up Space", "sparkles", Screen::Kind::reclaim},
    {Route::systemData, "systemData", "System Data, explained", "gearshape.2.fill",
     Screen::Kind::systemData},
    {Route::projects, "projects", "Projects", "moon.zzz.fill", Screen::Kind::projects},
    {Route::downloads, "downloads", "Downloads Cleanup", "arrow.down.circle.fill",
     Screen::Kind::downloads},
    {Route::apps, "apps", "Uninstall Apps", "shippingbox.fill", Screen::Kind::apps},
    {Route::history, "history", "History", "clock.arrow.circlepath", Screen::Kind::history},
    {Route::search, "search", "Search", "house.fill", std::nullopt},
};

const RouteFacts *facts(Route route) {
  for (const RouteFacts &row : routeTable)
    if (row.route == route)
      return &row;
  return nullptr;
}

// A kind without a row falls back to the map. The explore row must therefore stay in the table, as
// its pointer is dereferenced unchecked.
const RouteFacts &screenFacts(Screen::Kind kind) {
  for (const RouteFacts &row : routeTable)
    if (row.screen == kind)
      return row;
  return *facts(Route::explore);
}

Route screenRoute(const Screen &screen) { return screenFacts(screen.kind).route; }

} // namespace

std::string_view routeName(Route route) {
  const RouteFacts *row = facts(route);
  return row ? row->name : "home";
}

// The first rule that holds wins: onboarding, a search in the ready phase, the trends and cloud
// screens, the phase's own route, and last the chosen screen. With the apps screen chosen, a
// scanning phase gives scanning and a ready one gives apps.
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
  // The search field shows only in the ready phase, over every screen: what is typed there
  // shows its results whichever screen was chosen.
  if (phase.kind() == K::ready && !searchIsEmpty)
    return Route::search;
  // These two screens show in any phase past onboarding, even during a scan or after a failed one;
  // sidebarSections offers them before the model is ready for the same reason.
  if (screen.kind == Screen::Kind::trends)
    return Route::trends;
  if (screen.kind == Screen::Kind::cloud)
    return Route::cloud;
  // Only a phase without a case here, ready among them, goes on to the chosen screen.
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
  return screenRoute(screen);
}

// The same two phases that route answers before it looks at the search or the screen; the two
// places have to change together.
bool isOnboarding(const Phase &phase) {
  return phase.kind() == Phase::Kind::needsAccess || phase.kind() == Phase::Kind::welcome;
}

// False for exactly the routes whose table row has no screen. A new route gets the transition
// unless it is listed here.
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
  // Answered before the table is read, because the smart row has no title and the category is
  // known only from the screen.
  if (route == Route::smart)
    return q(title(screen.category));
  const RouteFacts *row = facts(route);
  return row ? QString::fromUtf8(row->title) : QString();
}

std::string routeSymbol(Route route) {
  const RouteFacts *row = facts(route);
  return row ? row->symbol : "house.fill";
}

// Empty in every phase but analyzing and scanning. The file count is grouped by Qt's default
// locale, while `locale` formats the bytes.
QString scanStatus(const Phase &phase, const std::string &locale) {
  if (phase.kind() == Phase::Kind::analyzing)
    return QStringLiteral("Analyzing…");
  if (phase.kind() != Phase::Kind::scanning)
    return {};
  return QStringLiteral("%1 files · %2")
      .arg(QLocale().toString(qulonglong(phase.files())), q(Bytes::format(phase.bytes(), locale)));
}

// Outside the ready phase every flag keeps its default. In it, the first two follow the map and
// the third is on for every screen.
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
  // getpwuid returns storage that a later call may overwrite, so the name is copied at once. An
  // owner without an account here is given as a number: uid 1001 becomes "1001".
  if (const passwd *user = ::getpwuid(info.st_uid); user && user->pw_name && *user->pw_name)
    return std::string(user->pw_name);
  return std::to_string(info.st_uid);
}

} // namespace

// The verdict picks one of three messages: a tool's command, which also changes the button to
// Remove, the reason for a refusal, or the ordinary move with its way back. With nothing pending
// only `shown` and the button's label are set.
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

// The first two flags need a selection in the current tree; Undo does not, so it can stay on when
// nothing is selected.
CommandStates commandStates(AppModel &model) {
  const std::optional<int> selection = model.selection();
  const auto journal = model.openedJournal(); // none yet: nothing to undo until it is read
  // A removal under way is undone once recorded: Undo is offered from its start.
  const bool undoable =
      model.removalUnderWay() || (journal && journal->lastUndoableBatch().has_value());
  if (!selection || !model.isCurrentNode(*selection))
    return {false, false, undoable};
  // The verdict and the claim decide, as they do for the inspector and the context menus.
  const auto &collector = model.collector();
  const bool collected =
      std::find(collector.begin(), collector.end(), *selection) != collector.end();
  // The flags are read from the menu by position, entries 0 and 1. Reordering listMenu's items
  // would change which commands are enabled here.
  const std::vector<ListMenuItem> menu = listMenu(
      selection, model.removalVerdict(*selection),
      claimSafety(model.categorizer().get(), *selection), collected, model.mayCollect(*selection));
  return {menu[0].enabled, menu[1].enabled, undoable};
}

// The startup volume is answered with `startup` itself, so its row keeps that target's name and
// symbol instead of the volume's.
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

// For screens whose table row has a title; smart view rows are built in sidebarSections, since
// theirs comes from the category. Without `bytes` the row has no count.
SidebarRow navigation(Screen::Kind screen, Rgb tint, std::optional<uint64_t> bytes = std::nullopt) {
  const RouteFacts &shown = screenFacts(screen);
  SidebarRow row;
  row.kind = SidebarRow::Kind::navigation;
  row.title = QString::fromUtf8(shown.title);
  row.symbol = shown.symbol;
  row.tint = tint;
  row.screen = screen;
  row.bytes = bytes;
  return row;
}

// `volume` is null for the home folder, whose row then has neither a byte count nor a used
// fraction.
SidebarRow location(const AppModel &model, ScanTarget target, const VolumeInfo *volume) {
  SidebarRow row;
  row.kind = SidebarRow::Kind::location;
  row.title = q(target.name);
  row.symbol = target.symbol;
  row.tint = target == model.env().homeTarget() ? Palette::orange : Palette::steel;
  row.isCurrentTarget = target == model.target();
  if (volume) {
    // Free space here, whereas a navigation row's bytes are the size of what its screen lists.
    row.bytes = volume->freeStatfs;
    // A total of 0 leaves the fraction unset instead of dividing by zero. With 300 used of 400 the
    // fraction is 0.75.
    if (volume->total != 0)
      row.usedFraction = double(volume->used()) / double(volume->total);
  }
  // Moved last, because the name, the symbol and both comparisons above still read `target`.
  row.target = std::move(target);
  return row;
}

// A row's trailing count: the items' bytes summed; nothing while there are no items.
template <class Items, class Bytes>
std::optional<uint64_t> summed(const Items &items, Bytes bytes) {
  // No items and items of no size differ: an empty list gives nullopt, while items that add up to
  // nothing give 0.
  if (items.empty())
    return std::nullopt;
  uint64_t sum = 0;
  for (const auto &item : items)
    sum += bytes(item);
  return sum;
}

std::optional<uint64_t> downloadsBytes(const AppModel &model) {
  // A finding whose node is not current counts as 0 and the tree is not asked for it. If none is
  // current the row shows 0, not a blank.
  return summed(model.downloadFindings(), [&model](const auto &finding) -> uint64_t {
    return model.isCurrentNode(finding.node) ? model.tree()->size(finding.node) : 0;
  });
}

std::optional<uint64_t> appsBytes(const AppModel &model) {
  // The screen's own total, over the rows it lists.
  if (model.installedApps().empty())
    return std::nullopt;
  // Leftovers add to the total but never bring up a count alone: without installed apps the
  // function has already returned.
  return listedBytes(model.installedApps(), model.appLeftovers());
}

std::optional<uint64_t> projectsBytes(const AppModel &model) {
  return summed(model.projects(),
                [](const DevProject &project) { return project.artefactBytes(); });
}

} // namespace

// Before the model is ready the result is an untitled section with Overview, trends and cloud,
// then Locations. Once ready it is Locations, Explore and Smart Views, the last one added even
// when no category is large enough for a row.
std::vector<SidebarSection> sidebarSections(const AppModel &model) {
  std::vector<SidebarSection> sections;
  const bool ready = model.phase().kind() == Phase::Kind::ready;
  if (!ready) {
    // The row gets no screen, so its kind is what marks it as the overview.
    SidebarRow overview;
    overview.kind = SidebarRow::Kind::overview;
    overview.title = QString::fromUtf8(facts(Route::home)->title);
    overview.symbol = facts(Route::home)->symbol;
    overview.tint = blue;
    sections.push_back(
        {{},
         {overview, navigation(Screen::Kind::trends, sky), navigation(Screen::Kind::cloud, blue)}});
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
  // Entry 0 is read only when the tree has one; without a tree, or with an empty one, the map's
  // row has no count.
  if (tree && tree->count() > 0)
    mapBytes = tree->size(0);
  sections.push_back({QStringLiteral("Explore"),
                      {navigation(Screen::Kind::explore, blue, mapBytes),
                       navigation(Screen::Kind::reclaim, green, model.reclaimable()),
                       navigation(Screen::Kind::systemData, slate),
                       navigation(Screen::Kind::downloads, green, downloadsBytes(model)),
                       navigation(Screen::Kind::apps, blue, appsBytes(model)),
                       navigation(Screen::Kind::projects, violet, projectsBytes(model)),
                       navigation(Screen::Kind::trends, sky), navigation(Screen::Kind::cloud, blue),
                       navigation(Screen::Kind::history, slate)}});

  SidebarSection smart{QStringLiteral("Smart Views"), {}};
  for (const auto &[category, bytes] : model.categoryTotals()) {
    // The limit itself is left out: a category has to exceed smartViewMinimum to get a row.
    if (bytes <= smartViewMinimum)
      continue;
    SidebarRow row;
    row.kind = SidebarRow::Kind::navigation;
    row.title = q(title(category));
    row.symbol = std::string(symbol(category));
    row.tint = tint(category);
    // All smart views share one row of the route table, so the category in the screen is what
    // tells them apart.
    row.screen = Screen::smart(category);
    row.bytes = bytes;
    smart.rows.push_back(std::move(row));
  }
  sections.push_back(std::move(smart));
  return sections;
}

bool isPreviewableImage(const std::string &path) {
  const size_t dot = path.rfind('.');
  // The dot must lie in the last path component: in "/pics.png/readme" a slash follows the last
  // dot, so the file has no extension.
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
    return false;
  // Lowercased before the comparison, so "Photo.JPG" is matched as "jpg".
  const QString extension = QString::fromStdString(path.substr(dot + 1)).toLower();
  for (const char *known : {"png", "jpg", "jpeg", "gif", "webp", "bmp"})
    if (extension == QLatin1String(known))
      return true;
  return false;
}

Preview preview(const AppModel &model, const std::string &locale) {
  Preview shown;
  const std::optional<QUrl> &url = model.quickLookURL();
  // Without a URL, or with one that is not a local file, the preview stays at its defaults.
  if (!url || !url->isLocalFile())
    return shown;
  const std::string path = url->toLocalFile().toStdString();
  shown.shown = true;
  shown.path = q(displayPath(path, model.env().user->homeFolder()));
  // For a path without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path
  // becomes the name.
  shown.name = q(path.substr(path.rfind('/') + 1));
  const std::optional<int> selection = model.selection();
  // The selection can differ from the file previewed. The model's display name and the size are
  // used only when both have the same path; otherwise the file name stands and no size is set.
  if (selection && model.isCurrentNode(*selection) && model.tree()->path(*selection) == path) {
    shown.name = model.displayName(*selection);
    shown.size = q(Bytes::format(model.tree()->size(*selection), locale));
  }
  // Only a regular file is decoded: never a FIFO, a device or a link to one.
  struct stat facts {};
  // The name is tested first, so lstat runs only for image names. It reports a symbolic link as a
  // link, so even one to an ordinary picture gets no image.
  if (isPreviewableImage(path) && ::lstat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode))
    shown.image = url->toString();
  return shown;
}

ToastLook toastLook(ToastSeverity severity) {
  // Without a default case, a compiler that checks enum switches can point out a severity added
  // later. A value outside the three gets the success look from the return below.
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
