#pragma once
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "AppScanner.h"
#include "Categorizer.h"
#include "CloudEviction.h"
#include "CloudRoot.h"
#include "CloudScan.h"
#include "DiskScanner.h"
#include "DownloadsHygiene.h"
#include "FileWorkQueue.h"
#include "GhostSpace.h"
#include "HibernationRun.h"
#include "ItemInsights.h"
#include "Kit/Wording.h"
#include "LazyJournal.h"
#include "Leftovers.h"
#include "ModelEnv.h"
#include "ModelTypes.h"
#include "OperationJournal.h"
#include "Prefs.h"
#include "ProjectFinder.h"
#include "Reconciliation.h"
#include "RemovalRun.h"
#include "Rule.h"
#include "RuleFeedStore.h"
#include "ScanJob.h"
#include "ScanTree.h"
#include "ScannedPath.h"
#include "TrashFolders.h"
#include "TreemapLayout.h"

namespace bltest {
class ArrangeModel;
}

namespace baylark {

using CloudScans = std::map<std::string, CloudScan>;
using AppLeftovers = std::map<std::string, std::vector<Leftover>>;
using PathSet = std::set<std::string>;
// Roads of places by path, as a look saw them, or why the look found none.
using LookedRoads = std::map<std::string, Expected<ScannedPath, ScanDrift>>;
using ProcessSet = std::set<int32_t>;
using BatchSet = std::set<std::string>;

// The rule matches of one rule, for the category screen; what its rule calls safe in projects
// worked on lately stands in a group of its own, to be reviewed.
struct SmartGroup {
  Rule rule;              // the rule of the group's first match, with the group's safety
  std::vector<int> nodes; // largest first; equal sizes in the order of the matches
  uint64_t bytes = 0;     // the nodes' sizes added up
  bool heldBack = false;  // held back for review: its nodes lie in active projects
  std::string key() const;
};
// A group's identity on the screen: its rule's id, marked for a group held back.
std::string smartGroupKey(const std::string &ruleID, bool heldBack);

// What the groups hold, and those of them whose rule calls them safe: what Free Up Space says it
// found. A group whose rule only explains (onlyExplains: the Trash, an app's own space) adds
// nothing.
struct GroupTotals {
  uint64_t total = 0;
  uint64_t safe = 0;
  bool operator==(const GroupTotals &) const = default;
};
GroupTotals groupTotals(const std::vector<SmartGroup> &groups);

// The application's one observable model: every piece of state the screens show, and every
// user action. Its fields change only through its own code and its actions; the setters are
// private. It lives on the main thread; every field is read and written there, and every
// background result is handed back to it through the executor before a field is assigned.
//
// Each field is a Q_PROPERTY whose NOTIFY signal is <field>Changed. A field whose type has value
// equality notifies only when a write changes it; shared objects (tree, categoriser, scanner),
// values without equality (matches, volumes, catalog, batches...) and lists of category totals
// notify on every write, an equal one included. The big array of cells is read in place through
// its const getter whenever layoutGeneration moves; it is never copied into QVariant lists.
class AppModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(Phase phase READ phase WRITE setPhase NOTIFY phaseChanged)
  Q_PROPERTY(ScanTarget target READ target WRITE setTarget NOTIFY targetChanged)
  Q_PROPERTY(bool hasExplicitTarget READ hasExplicitTarget WRITE setHasExplicitTarget NOTIFY
                 hasExplicitTargetChanged)
  Q_PROPERTY(std::shared_ptr<ScanTree> tree READ tree WRITE setTree NOTIFY treeChanged)
  Q_PROPERTY(std::shared_ptr<Categorizer> categorizer READ categorizer WRITE setCategorizer NOTIFY
                 categorizerChanged)
  Q_PROPERTY(std::vector<RuleMatch> matches READ matches WRITE setMatches NOTIFY matchesChanged)
  Q_PROPERTY(CategoryTotals categoryTotals READ categoryTotals WRITE setCategoryTotals NOTIFY
                 categoryTotalsChanged)
  Q_PROPERTY(
      CategoryTotals focusTotals READ focusTotals WRITE setFocusTotals NOTIFY focusTotalsChanged)
  Q_PROPERTY(std::optional<TaskHandle> focusTotalsTask READ focusTotalsTask WRITE setFocusTotalsTask
                 NOTIFY focusTotalsTaskChanged)
  Q_PROPERTY(std::optional<VolumeInfo> volume READ volume WRITE setVolume NOTIFY volumeChanged)
  Q_PROPERTY(std::vector<VolumeInfo> volumes READ volumes WRITE setVolumes NOTIFY volumesChanged)
  Q_PROPERTY(std::shared_ptr<ScanJob> scanner READ scanner WRITE setScanner NOTIFY scannerChanged)
  Q_PROPERTY(bool isRefreshing READ isRefreshing WRITE setIsRefreshing NOTIFY isRefreshingChanged)
  Q_PROPERTY(std::vector<std::string> removedDuringScan READ removedDuringScan WRITE
                 setRemovedDuringScan NOTIFY removedDuringScanChanged)
  Q_PROPERTY(int totalsGeneration READ totalsGeneration WRITE setTotalsGeneration NOTIFY
                 totalsGenerationChanged)
  Q_PROPERTY(Screen screen READ screen WRITE setScreen NOTIFY screenChanged)
  Q_PROPERTY(
      Screen initialScreen READ initialScreen WRITE setInitialScreen NOTIFY initialScreenChanged)
  Q_PROPERTY(std::optional<std::string> initialZoom READ initialZoom WRITE setInitialZoom NOTIFY
                 initialZoomChanged)
  Q_PROPERTY(std::optional<std::string> initialSelection READ initialSelection WRITE
                 setInitialSelection NOTIFY initialSelectionChanged)
  Q_PROPERTY(ViewMode viewMode READ viewMode WRITE setViewMode NOTIFY viewModeChanged)
  Q_PROPERTY(int focus READ focus WRITE setFocus NOTIFY focusChanged)
  Q_PROPERTY(std::optional<int> selection READ selection WRITE setSelection NOTIFY selectionChanged)
  Q_PROPERTY(std::optional<int> hover READ hover WRITE setHover NOTIFY hoverChanged)
  Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)
  Q_PROPERTY(std::vector<int> searchResults READ searchResults WRITE setSearchResults NOTIFY
                 searchResultsChanged)
  Q_PROPERTY(std::optional<TaskHandle> searchTask READ searchTask WRITE setSearchTask NOTIFY
                 searchTaskChanged)
  Q_PROPERTY(std::optional<QUrl> quickLookURL READ quickLookURL WRITE setQuickLookURL NOTIFY
                 quickLookURLChanged)
  Q_PROPERTY(std::vector<TreemapCell> cells READ cells WRITE setCells NOTIFY cellsChanged)
  Q_PROPERTY(int layoutGeneration READ layoutGeneration WRITE setLayoutGeneration NOTIFY
                 layoutGenerationChanged)
  Q_PROPERTY(bool animateNextLayout READ animateNextLayout WRITE setAnimateNextLayout NOTIFY
                 animateNextLayoutChanged)
  Q_PROPERTY(
      std::optional<QRectF> zoomOrigin READ zoomOrigin WRITE setZoomOrigin NOTIFY zoomOriginChanged)
  Q_PROPERTY(QSizeF mapSize READ mapSize WRITE setMapSize NOTIFY mapSizeChanged)
  Q_PROPERTY(std::vector<int> collector READ collector WRITE setCollector NOTIFY collectorChanged)
  Q_PROPERTY(bool isRemoving READ isRemoving WRITE setIsRemoving NOTIFY isRemovingChanged)
  Q_PROPERTY(std::vector<Flight> flights READ flights WRITE setFlights NOTIFY flightsChanged)
  Q_PROPERTY(QRectF mapGlobalFrame READ mapGlobalFrame WRITE setMapGlobalFrame NOTIFY
                 mapGlobalFrameChanged)
  Q_PROPERTY(std::optional<QRectF> collectorGlobalFrame READ collectorGlobalFrame WRITE
                 setCollectorGlobalFrame NOTIFY collectorGlobalFrameChanged)
  Q_PROPERTY(std::optional<OperationJournal::Batch> lastBatch READ lastBatch WRITE setLastBatch
                 NOTIFY lastBatchChanged)
  Q_PROPERTY(int journalGeneration READ journalGeneration WRITE setJournalGeneration NOTIFY
                 journalGenerationChanged)
  Q_PROPERTY(BatchSet restoringBatches READ restoringBatches WRITE setRestoringBatches NOTIFY
                 restoringBatchesChanged)
  Q_PROPERTY(bool showReview READ showReview WRITE setShowReview NOTIFY showReviewChanged)
  Q_PROPERTY(std::optional<Toast> toast READ toast WRITE setToast NOTIFY toastChanged)
  Q_PROPERTY(std::shared_ptr<const RuleCatalog> catalog READ catalog WRITE setCatalog NOTIFY
                 catalogChanged)
  Q_PROPERTY(std::vector<DownloadsHygiene::Finding> downloadFindings READ downloadFindings WRITE
                 setDownloadFindings NOTIFY downloadFindingsChanged)
  Q_PROPERTY(std::vector<CloudRoot> cloudRoots READ cloudRoots WRITE setCloudRoots NOTIFY
                 cloudRootsChanged)
  Q_PROPERTY(CloudScans cloudScans READ cloudScans WRITE setCloudScans NOTIFY cloudScansChanged)
  Q_PROPERTY(
      bool cloudScanning READ cloudScanning WRITE setCloudScanning NOTIFY cloudScanningChanged)
  Q_PROPERTY(
      PathSet cloudEvicting READ cloudEvicting WRITE setCloudEvicting NOTIFY cloudEvictingChanged)
  Q_PROPERTY(std::optional<GhostReport> ghostReport READ ghostReport WRITE setGhostReport NOTIFY
                 ghostReportChanged)
  Q_PROPERTY(ProcessSet quittingHolders READ quittingHolders WRITE setQuittingHolders NOTIFY
                 quittingHoldersChanged)
  Q_PROPERTY(std::optional<uint64_t> pendingGoal READ pendingGoal WRITE setPendingGoal NOTIFY
                 pendingGoalChanged)
  Q_PROPERTY(std::vector<InstalledApp> installedApps READ installedApps WRITE setInstalledApps
                 NOTIFY installedAppsChanged)
  Q_PROPERTY(bool appsLoading READ appsLoading WRITE setAppsLoading NOTIFY appsLoadingChanged)
  Q_PROPERTY(bool appsLoaded READ appsLoaded WRITE setAppsLoaded NOTIFY appsLoadedChanged)
  Q_PROPERTY(
      AppLeftovers appLeftovers READ appLeftovers WRITE setAppLeftovers NOTIFY appLeftoversChanged)
  Q_PROPERTY(
      PathSet uninstalling READ uninstalling WRITE setUninstalling NOTIFY uninstallingChanged)
  Q_PROPERTY(
      std::vector<DevProject> projects READ projects WRITE setProjects NOTIFY projectsChanged)
  Q_PROPERTY(std::vector<DevProject> hibernatedProjects READ hibernatedProjects WRITE
                 setHibernatedProjects NOTIFY hibernatedProjectsChanged)
  Q_PROPERTY(
      PathSet busyProjects READ busyProjects WRITE setBusyProjects NOTIFY busyProjectsChanged)
  Q_PROPERTY(std::optional<Reconciliation> reconciliation READ reconciliation WRITE
                 setReconciliation NOTIFY reconciliationChanged)
  Q_PROPERTY(std::optional<QString> reconciliationError READ reconciliationError WRITE
                 setReconciliationError NOTIFY reconciliationErrorChanged)
  Q_PROPERTY(std::optional<int> pendingTrash READ pendingTrash WRITE setPendingTrash NOTIFY
                 pendingTrashChanged)
  Q_PROPERTY(bool hasFullDiskAccess READ hasFullDiskAccess WRITE setHasFullDiskAccess NOTIFY
                 hasFullDiskAccessChanged)
  Q_PROPERTY(bool limitedMode READ limitedMode WRITE setLimitedMode NOTIFY limitedModeChanged)
  Q_PROPERTY(int focusTotalsNode READ focusTotalsNode WRITE setFocusTotalsNode NOTIFY
                 focusTotalsNodeChanged)

public:
  // Gives every field its first value, starts opening the journal off the main thread (before
  // any file work), loads the catalog, probes access, lists the volumes, becomes current(),
  // starts the feed refresh and reads the launch arguments of env.arguments. On the main thread;
  // never fails.
  explicit AppModel(ModelEnv env, QObject *parent = nullptr);
  ~AppModel() override;

  // The live model, empty before the first one is created and after it is destroyed.
  static QPointer<AppModel> current();

  // The value of the option "--<name>=value": the first argument after the program's own path
  // that begins with "--<name>=" gives the rest, which may be empty. "--<name>" alone is none.
  static std::optional<std::string> launchValue(const std::string &name,
                                                const std::vector<std::string> &arguments);
  // A path as given to "--scan=", made absolute against `currentFolder` and cleaned lexically:
  // no "." or ".." components, no doubled or trailing "/" (the root "/" stays). Nothing for an
  // empty path.
  static std::optional<std::string> normalizedScanPath(const std::string &path,
                                                       const std::string &currentFolder);

  // Asks the feed store for an update off the main thread; only an accepted feed whose catalog
  // builds replaces `catalog` (and notifies, even when equal). `done` runs on the main thread
  // after the outcome was applied, whatever it was, unless the model is gone by then.
  void refreshRules(std::function<void()> done = {});

  // The scan road. Main thread; never throws.
  // Cancels a running scan and starts one of `target`; `refresh` rescans the shown target in
  // place (the old tree stays shown until the new one is ready).
  void scan(const ScanTarget &target, bool refresh);
  void cancelScan();
  // 0...0.98 from the last scan of the same path (or the startup volume's used bytes).
  std::optional<double> estimatedProgress(uint64_t bytes) const;
  // Takes deleted paths out of the shown tree (and of the coming one while a scan runs).
  void forgetRemoved(const std::vector<std::string> &paths);
  // What a removal took away, as the disk has it now: the unrestored items of `batch` stand in
  // their Trash, and count there with their records (`records`, by their paths in the Trash)
  // where the shown tree holds that Trash; the `gone` paths are no more. Then as forgetRemoved.
  // True when the tree holds no folder yet for a Trash in its reach (made by this move): only a
  // new look shows what stands there.
  [[nodiscard]] bool forgetRemoval(const std::optional<OperationJournal::Batch> &batch,
                                   const std::map<std::string, RemovalReport::Record> &records,
                                   const std::vector<std::string> &gone);
  // What Free Up Space calls safe to remove right away: the safe bytes of groupTotals over every
  // category's groups. The sidebar, the tray, the notifications and the stored scans show this
  // one value.
  uint64_t reclaimable() const;
  // Asks env().desktop.folders for a folder and scans it; cancelling does nothing.
  void chooseFolderAndScan();
  // What the scanner skips: the protected places without access, then the stored exclusions,
  // normalised. The disk scan adds their real paths as it starts, off the main thread (the walker
  // spells every path from the root's real path).
  std::vector<std::string> exclusionList() const;
  // The same, read when a scan's job runs: what scan() hands the job, so that the window's thread
  // never reads or normalises a long list.
  ExclusionReader exclusionReader() const;
  // Exclusions as stored, normalised as the scan takes them (absolute, no "." / ".." / doubled or
  // trailing "/"; "~/…" and "$HOME/…" under `home`; those that name no place dropped), each once,
  // in time linear in their number.
  static std::vector<std::string> normalizedExclusions(const std::vector<std::string> &stored,
                                                       const std::string &home);
  // Whether `node` is an index of the current tree: every index a view hands in is checked.
  bool isCurrentNode(int node) const { return tree_ && node >= 0 && node < tree_->count(); }
  // Fills in what the journal and the disk say of each project's record (DevProject::recordedHere,
  // restoredBeside and the facts a wake decides by: inTrash, standing, leftInTrash), as
  // lookBeforeWake sees them. Reads every batch and looks at the disk: off the main thread.
  static void knowRecords(std::vector<DevProject> &projects, const OperationJournal &journal);
  // Off the main thread: rule matches, categoriser, root totals and hibernated projects.
  static Analysis analyze(const std::shared_ptr<ScanTree> &tree,
                          const std::shared_ptr<const RuleCatalog> &catalog,
                          const std::string &home, int64_t now,
                          std::shared_ptr<const RemovalGuard> guard);
  // The (category, bytes) pairs of a totals map, largest first, ties in category order.
  static CategoryTotals sortedTotals(const std::map<StorageCategory, uint64_t> &totals);
  // Debounce of the search, seconds; at most this many search results.
  static constexpr double searchDelay = 0.12;
  static constexpr int searchLimit = 300;
  // The walker's worker threads in every scan the model starts.
  static constexpr int scanThreads = 4;

  // How a node can be removed: by its tool's command, to the Trash, or blocked with a reason,
  // as the application's removal guard says before anything is done (a screen shows it).
  Removal removalVerdict(int node) const;
  // The application's one removal guard (ModelEnv::guard), for a screen to show what an act
  // would refuse; the act asks it again.
  const RemovalGuard &removalGuard() const { return *env_.guard; }
  // Whether the node may enter the Collector: a node of the current tree that no keep rule
  // claims, that no Trash holds and that holds no Trash (TrashFolders), and that the user's
  // exclusions leave alone (isExcluded).
  bool mayCollect(int node) const;
  // Whether an exclusion covers the node: the scan left it (or a folder above it) out, or a
  // folder excluded as the settings hold them now is the node, lies above it or inside it.
  // Such a node is never offered, collected or counted, whenever it was excluded.
  bool isExcluded(int node) const;

  // The Collector. Main thread; an index that is not a node of the current tree does nothing.
  // The sizes of the collected nodes added up; 0 without a tree.
  uint64_t collectedBytes() const;
  // Takes the node out when it is collected; else adds it (dropping collected items inside it,
  // not adding it under a collected ancestor) and, in the map, starts its flight. A node that
  // may not be collected (mayCollect) is never added, only taken out.
  void collect(int node);
  // Adds each node in order that is not collected yet, by collect's rules, in one pass and one
  // change of `collector`: the same Collector as collect() called for each of them in turn, but
  // nothing is ever taken out for being collected already. Linear in the nodes and the
  // Collector, where calling collect() for each is quadratic.
  void collectMany(const std::vector<int> &nodes);
  // Takes every collected one of the nodes out, in one change of `collector`.
  void uncollectMany(const std::vector<int> &nodes);
  // Asks to confirm moving the node to the Trash, unless a keep rule claims it.
  void askToTrash(int node);
  // Replaces the Collector by removable matches, safe before review and largest first, until
  // their sizes reach `goal` bytes; opens the review when any was taken. The bytes taken.
  uint64_t collectForGoal(uint64_t goal);
  // The matches of a category (all without one) grouped per rule, groups under 1,000,000 bytes
  // dropped, largest first. Computed once per change of the tree or the matches: the reference
  // stays valid until then.
  const std::vector<SmartGroup> &smartGroups(std::optional<StorageCategory> category) const;
  // Read while `collectorChanged` is heard: true when the change comes from collectForGoal,
  // which the view animates with the lively spring.
  bool collectorChangeIsLively() const { return collectorChangeIsLively_; }
  // What the last goal asked and what it found, while the Collector holds what it chose; any
  // other change of the Collector clears it. `reviewed` counts the chosen items to review first.
  struct GoalOutcome {
    uint64_t goal = 0;
    uint64_t found = 0;
    size_t reviewed = 0;
    bool operator==(const GoalOutcome &) const = default;
  };
  const std::optional<GoalOutcome> &goalOutcome() const { return goalOutcome_; }
  // A flight is taken out of `flights` this many seconds after it started.
  static constexpr double flightDuration = 0.9;
  // A new layout generation that animates keeps animateNextLayout up this many seconds, while
  // the map plays the change; then it clears.
  static constexpr double layoutAnimationHold = 0.32;
  static constexpr uint64_t smartGroupMinimum = 1000000;

  // What the screens ask of the model, named for what the user or the screen means. Main
  // thread. They write their fields as the model's own code does; nothing outside the model
  // writes a field any other way.
  // Selects the node; none clears the selection.
  void select(std::optional<int> node);
  // The node under the pointer in the map or rings; none once the pointer left it.
  void hoverOver(std::optional<int> node);
  // Previews the node's file in the window (scanned files are never handed to another program);
  // closing ends any preview.
  void preview(int node);
  void closePreview();
  void show(Screen screen);
  // The screen to show once the scan under way is ready.
  void showOnceScanned(Screen screen);
  void showAs(ViewMode mode);
  // A new query starts its search after the debounce.
  void searchFor(QString query);
  void openReview();
  void closeReview();
  // Where the map and the Collector are in the window's scene, for the flights between them.
  void placeMap(QRectF sceneFrame);
  void placeCollector(std::optional<QRectF> sceneFrame);
  // The move-to-Trash confirmation was dismissed.
  void cancelTrash();
  // The mounted volumes as just read; the shown target's volume takes its figures from the same
  // reading, so every screen shows one "available" figure of a volume at a time.
  void updateVolumes(std::vector<VolumeInfo> mounted);
  // The mounted volumes read again, as a screen that shows their free space reads it.
  void readVolumes();
  // Scans the target and, once its tree is ready, collects for the goal as collectForGoal does.
  void scanForGoal(const ScanTarget &target, uint64_t goal);

  // Map navigation and selection. Main thread; indices from the views are checked against the
  // current tree.
  // Takes a size over 10 x 10 points that differs from mapSize, and lays out without animation.
  void resizeMap(QSizeF size);
  // The node of the last cell containing the point (minimum edges inside, maximum edges not).
  std::optional<int> nodeAtPoint(QPointF point) const;
  void zoomIn(int node);
  void zoomOut();
  // The breadcrumb jump.
  void focusNode(int node);
  // Root first, the focus last; empty without a tree.
  std::vector<int> focusPath() const;
  void moveSelection(MoveDirection direction);
  // Shows a search result in the map: the query cleared, its parent focused, the node selected.
  void reveal(int node);
  // Shows the node's file selected in the desktop's file manager; nothing without a tree.
  void revealInFileViewer(int node) const;
  // Previews the selection in the app, or closes the preview of the same item.
  void toggleQuickLook();
  QString displayName(int node) const;
  std::optional<ItemInsight> insight(int node) const;
  // The upper two levels' cells of at least 4 x 4 points, largest nodes first, at most 150;
  // computed once per layout.
  const std::vector<TreemapCell> &interactiveCells() const;
  // "name, size, category[, folder][, safety][, in the Collector]".
  QString itemStatus(int node) const;
  static constexpr int interactiveCellLimit = 150;

  // Freeing. Main thread; none of them throws, every outcome ends in the toast.
  // Removes the nodes of the current tree (in this order) by their verdicts: tool commands one
  // at a time, then one Trash batch; items inside an exclusion, removed ones and indices of
  // another tree are dropped. Does nothing without a tree or while a removal runs.
  void freeItems(const std::vector<int> &nodes);
  // The accepted move-to-Trash confirmation of pendingTrash.
  void confirmTrash();
  // Frees everything in the Collector.
  void freeCollected();
  // Collects the ghost-space report off the main thread and stores it in ghostReport.
  void refreshGhostReport();
  // The ghost card's Quit of the holder `pid` began or ended: it shows as quitting meanwhile.
  void beginQuitting(int32_t pid);
  void endQuitting(int32_t pid);
  // The same place, or one inside the other, compared exactly after normalisation.
  // The distinct reasons, at most three, joined with "; ".
  static std::string joinedReasons(const std::vector<std::string> &reasons);
  // The messages of the failures whose road or Trash record changed since the look: each names
  // the place that changed.
  static std::vector<std::string>
  changedSinceLook(const std::vector<OperationJournal::Failure> &failures);
  // Those messages, and the reason of the failures refused because the settings could not be
  // read whole (nothing goes then): what a removal that stopped tells.
  static std::vector<std::string>
  reasonsToTell(const std::vector<OperationJournal::Failure> &failures);
  static bool pathsOverlap(const std::string &a, const std::string &b);
  // Deadline of one tool command of a removal, seconds.
  static constexpr double toolTimeout = 300;
  // Whether a removal, restore, uninstall, wake or any other file work has not ended yet, its
  // main-thread half included. The application waits for it before it quits.
  bool hasFileWork() const;
  // For a quit that cannot wait any longer: no further tool starts and no further item moves;
  // a move under way ends, a tool under way is stopped (TERM, then KILL), and whatever moved or
  // ran is recorded in the journal and saved, a stopped tool as stopped.
  void stopFileWork();
  // A tool command of a removal under way: its command line and the item it cleans.
  struct ToolRun {
    std::string command;
    std::string path;
  };
  const std::optional<ToolRun> &runningTool() const { return runningTool_; }
  // The tool commands stopFileWork stopped, as History records them.
  const std::vector<OperationJournal::CommandItem> &stoppedTools() const { return stoppedTools_; }
  // For a quit, which cannot wait for a wake step that may take many minutes: the step under way
  // is stopped (TERM, then KILL), no further step starts, and each project keeps its record
  // with what is still to run. Never taken back.
  void stopWakes();
  // A wake stopWakes stopped: the project and the commands still to run in its folder, in order.
  struct StoppedWake {
    std::string name;
    std::string path;
    std::vector<std::string> commands;
  };
  const std::vector<StoppedWake> &stoppedWakes() const { return stoppedWakes_; }
  // For a quit, once the file work has ended: the scan and every task that can be cancelled
  // (search, Downloads findings, focus totals) end soon, their results dropped, so that the
  // executor's workers can be stopped before main returns.
  void cancelBackgroundWork();

  // Undo and History. Puts the unrestored items of a batch back from the Trash; the toast
  // counts what came back and what did not. Then the hibernation records are brought up to
  // date and the target is rescanned. A batch whose restore is queued or running (in
  // restoringBatches) is not asked again.
  void restoreBatch(const std::string &batchID);
  // Undo Move to Trash (the menu command and its shortcut): each press undoes one more of what
  // the user saw, newest first. First the removals that record a Trash batch and are queued or
  // running (a Free, an uninstall, a hibernation) that no earlier press took, the last one
  // started first, each undone once it is recorded (nothing when it recorded no batch); the
  // toast says so meanwhile. Then the journal's batches that are not undone, newest first,
  // passing over those an earlier press or History is already restoring. The presses are done
  // in the order they came, once the journal has been read.
  void undoLastRemoval();
  // Whether a removal that records a Trash batch is queued or running (removalsUnderWayChanged).
  bool removalUnderWay() const { return !removalsUnderWay_.empty(); }
  // Trims or deletes the record of each hibernated project whose folders are back.
  void updateHibernationRecords();

  // Hibernation. A project already busy is refused; so is one whose folders the current tree
  // does not place directly inside it (then the target is rescanned).
  void hibernateProject(const DevProject &project);
  // Runs the restore steps of a hibernated project (one of hibernatedProjects or projects, by
  // its path), each in the project folder; the record goes once every step succeeded. Before the
  // first step the record is marked with the wake and what it runs; a wake that does not finish
  // (a failed step, a quit, a crash) leaves it marked with what is still to run.
  void wakeProject(const DevProject &project);
  // Deadline of one restore step, seconds.
  static constexpr double wakeStepTimeout = 900;

  // Start-up and deep links. Main thread.
  // Where the application begins: welcome, access screen, a scan or home.
  void start();
  // After the welcome screen has stored that it was seen.
  void finishWelcome();
  // The access screen's two exits: on in limited mode, or once access was granted.
  void continueWithoutAccess();
  void accessGranted();
  static constexpr double accessProbeInterval = 2;
  // The welcome screen's "Get Started": stores that the welcome was seen, then decides again.
  void getStarted();
  // The access screen's watch, for as long as the screen shows: every accessProbeInterval
  // seconds a probe; access found sets hasFullDiskAccess and, while the phase is still
  // needsAccess, takes the granted exit. Stopping interrupts the wait, which still leads to one
  // last probe. Starting again replaces a running watch.
  void startAccessWatch();
  void stopAccessWatch();
  bool isWatchingAccess() const { return accessLoop_ != nullptr; }
  // Every deep link ("baylark://trends", "baylark://reclaim") enters here, as raw text: the
  // scheme and host are compared exactly as written. A link never frees, uninstalls, hibernates,
  // wakes or runs anything; at most it changes the screen or starts a scan.
  void handleURL(const QString &url);

  // App uninstall. Main thread; an application is identified by its path (`url`).
  // Lists the installed applications off the main thread, then measures their sizes, at most
  // four at once, each size set on its own entry as it arrives; the leftovers of every app whose
  // program is gone are looked for as the list arrives. Without `force` nothing happens once the
  // list is loaded; a load never starts while one runs. A scan starts one, at `utility`
  // priority beside its walk, so the sidebar's Uninstall Apps row has its figure once the scan is
  // ready, as every other row has.
  void loadApps(bool force, TaskPriority priority = TaskPriority::userInitiated);
  // Finds the application's leftovers off the main thread, once per path (a search that runs is
  // not started again); with another copy installed the entry is empty at once.
  void loadLeftovers(const InstalledApp &app);
  // Whether another listed application (another path) has the same identifier, ignoring case.
  bool hasAnotherCopy(const InstalledApp &app) const;
  // Asks the application to quit, waits for it (at most quitPolls polls quitPollInterval apart),
  // then moves it and the chosen leftovers to the Trash as one journal batch. Only a listed app
  // is uninstalled, as listed, and of the leftovers handed in only those found for its path that
  // need no administrator go, as found. Protected apps and an uninstall of the same path already
  // running are ignored. `done` runs on the main thread once it is over, whatever the outcome.
  void uninstallApp(const InstalledApp &app, const std::vector<Leftover> &leftovers,
                    std::function<void()> done = {});
  // Moves one item to the Trash through the desktop's own mover; `done` gets its path in the
  // Trash, or nothing. A path that is not valid UTF-8 is refused rather than guessed at.
  void recycle(const std::string &path, std::function<void(std::optional<std::string>)> done);
  static constexpr int quitPolls = 50;
  static constexpr double quitPollInterval = 0.1;

  // The System Data explanation: computes it for the startup volume off the main thread, with
  // the scanned bytes when the startup disk's tree is shown, and stores the result or the
  // failure's text. Every call starts a computation; the last to finish wins.
  void reconcileSystemData();
  // The scanned bytes reconcileSystemData hands along now: the root's size while the startup
  // disk's tree is shown, else none.
  std::optional<uint64_t> startupScanned() const;

  // Cloud copies. Main thread.
  // Discovers the cloud roots off the main thread, then scans them one after another, each
  // result stored as it arrives; nothing while a load runs. A failed scan keeps the former one.
  void refreshCloud();
  // Evicts the items of the root off the main thread, shows the toast, rescans the root, takes
  // a storage sample and leaves cloudEvicting (also when the rescan fails). An empty list, or a
  // root already evicting, does nothing.
  void evictCloudItems(const std::vector<std::string> &urls, const CloudRoot &root);
  // "%@ freed · files stay in %@", then the kept and failed counts from 1 up; success when
  // something was freed and nothing failed, failure when nothing was freed and something failed,
  // else partial.
  Toast cloudEvictionToast(const EvictionResult &result, CloudProvider provider) const;

  // Constants: the treemap parameters, the removal journal, the cache of item insights.
  const TreemapLayout &layout() const { return layout_; }
  // The journal, opened there and then when the file work has not opened it yet (it may take
  // as long as reading it): for callers that cannot go on without it.
  OperationJournal &journal();
  // The journal once opened (journalOpened was sent), else empty: what the window reads, never
  // waiting.
  std::shared_ptr<OperationJournal> openedJournal() const { return journal_->ifOpen(); }
  ItemInsights &insights() { return *insights_; }
  const ModelEnv &env() const { return env_; }
  // How this user's texts are worded: their preferred languages and the session's locale.
  TextContext textContext() const;
  // What the user is told of a settings file that cannot be used as it stands: where it is,
  // why, and what to do.
  QString heldSettingsText(const Prefs::Held &held) const;
  // What a fresh settings file holds, counted: "2 exclusions and 1 other setting".
  QString freshStartCounts(const Prefs::FreshStart &fresh) const;
  // No removal can run now: the settings file cannot be read whole, or is away for a moment, so
  // a folder the user excluded may be missing. Follows what the settings' reads find, looked at
  // again as something is collected and before a removal.
  bool removalsRefused() const { return removalsRefused_; }

  const Phase &phase() const { return phase_; }
  const ScanTarget &target() const { return target_; }
  bool hasExplicitTarget() const { return hasExplicitTarget_; }
  const std::shared_ptr<ScanTree> &tree() const { return tree_; }
  const std::shared_ptr<Categorizer> &categorizer() const { return categorizer_; }
  const std::vector<RuleMatch> &matches() const { return matches_; }
  const CategoryTotals &categoryTotals() const { return categoryTotals_; }
  const CategoryTotals &focusTotals() const { return focusTotals_; }
  const std::optional<TaskHandle> &focusTotalsTask() const { return focusTotalsTask_; }
  const std::optional<VolumeInfo> &volume() const { return volume_; }
  const std::vector<VolumeInfo> &volumes() const { return volumes_; }
  const std::shared_ptr<ScanJob> &scanner() const { return scanner_; }
  bool isRefreshing() const { return isRefreshing_; }
  const std::vector<std::string> &removedDuringScan() const { return removedDuringScan_; }
  int totalsGeneration() const { return totalsGeneration_; }
  const Screen &screen() const { return screen_; }
  const Screen &initialScreen() const { return initialScreen_; }
  const std::optional<std::string> &initialZoom() const { return initialZoom_; }
  const std::optional<std::string> &initialSelection() const { return initialSelection_; }
  ViewMode viewMode() const { return viewMode_; }
  int focus() const { return focus_; }
  const std::optional<int> &selection() const { return selection_; }
  const std::optional<int> &hover() const { return hover_; }
  const QString &search() const { return search_; }
  const std::vector<int> &searchResults() const { return searchResults_; }
  const std::optional<TaskHandle> &searchTask() const { return searchTask_; }
  const std::optional<QUrl> &quickLookURL() const { return quickLookURL_; }
  const std::vector<TreemapCell> &cells() const { return cells_; }
  int layoutGeneration() const { return layoutGeneration_; }
  bool animateNextLayout() const { return animateNextLayout_; }
  const std::optional<QRectF> &zoomOrigin() const { return zoomOrigin_; }
  const QSizeF &mapSize() const { return mapSize_; }
  const std::vector<int> &collector() const { return collector_; }
  bool isRemoving() const { return isRemoving_; }
  const std::vector<Flight> &flights() const { return flights_; }
  const QRectF &mapGlobalFrame() const { return mapGlobalFrame_; }
  const std::optional<QRectF> &collectorGlobalFrame() const { return collectorGlobalFrame_; }
  const std::optional<OperationJournal::Batch> &lastBatch() const { return lastBatch_; }
  // The journal's generation when file work last ended: History reads the journal's batches
  // again when it moves.
  int journalGeneration() const { return journalGeneration_; }
  // The batches whose restore is queued or running.
  const BatchSet &restoringBatches() const { return restoringBatches_; }
  bool showReview() const { return showReview_; }
  // The message shown with its severity, none when none shows: one value, one signal.
  const std::optional<Toast> &toast() const { return toast_; }
  // Its text alone, none when none shows.
  std::optional<QString> toastText() const;
  // Its severity, success when none shows.
  ToastSeverity toastSeverity() const;
  void showToast(Toast toast) { setToast(std::move(toast)); }
  void showToast(QString text, ToastSeverity severity) { showToast({std::move(text), severity}); }
  void clearToast() { setToast(std::nullopt); }
  const std::shared_ptr<const RuleCatalog> &catalog() const { return catalog_; }
  const std::vector<DownloadsHygiene::Finding> &downloadFindings() const {
    return downloadFindings_;
  }
  const std::vector<CloudRoot> &cloudRoots() const { return cloudRoots_; }
  const CloudScans &cloudScans() const { return cloudScans_; }
  bool cloudScanning() const { return cloudScanning_; }
  const PathSet &cloudEvicting() const { return cloudEvicting_; }
  const std::optional<GhostReport> &ghostReport() const { return ghostReport_; }
  const ProcessSet &quittingHolders() const { return quittingHolders_; }
  const std::optional<uint64_t> &pendingGoal() const { return pendingGoal_; }
  const std::vector<InstalledApp> &installedApps() const { return installedApps_; }
  bool appsLoading() const { return appsLoading_; }
  // Whether a load of the installed applications has ended, whatever it found.
  bool appsLoaded() const { return appsLoaded_; }
  const AppLeftovers &appLeftovers() const { return appLeftovers_; }
  const PathSet &uninstalling() const { return uninstalling_; }
  const std::vector<DevProject> &projects() const { return projects_; }
  const std::vector<DevProject> &hibernatedProjects() const { return hibernatedProjects_; }
  const PathSet &busyProjects() const { return busyProjects_; }
  const std::optional<Reconciliation> &reconciliation() const { return reconciliation_; }
  const std::optional<QString> &reconciliationError() const { return reconciliationError_; }
  const std::optional<int> &pendingTrash() const { return pendingTrash_; }
  bool hasFullDiskAccess() const { return hasFullDiskAccess_; }
  bool limitedMode() const { return limitedMode_; }
  int focusTotalsNode() const { return focusTotalsNode_; }

signals:
  void phaseChanged();
  void targetChanged();
  void hasExplicitTargetChanged();
  void treeChanged();
  void categorizerChanged();
  void matchesChanged();
  void categoryTotalsChanged();
  void focusTotalsChanged();
  void focusTotalsTaskChanged();
  void volumeChanged();
  void volumesChanged();
  void scannerChanged();
  void isRefreshingChanged();
  void removedDuringScanChanged();
  void totalsGenerationChanged();
  void screenChanged();
  void initialScreenChanged();
  void initialZoomChanged();
  void initialSelectionChanged();
  void viewModeChanged();
  void focusChanged();
  void selectionChanged();
  void hoverChanged();
  void searchChanged();
  void searchResultsChanged();
  void searchTaskChanged();
  void quickLookURLChanged();
  void cellsChanged();
  void layoutGenerationChanged();
  void animateNextLayoutChanged();
  void zoomOriginChanged();
  void mapSizeChanged();
  void collectorChanged();
  void isRemovingChanged();
  void flightsChanged();
  void mapGlobalFrameChanged();
  void collectorGlobalFrameChanged();
  void lastBatchChanged();
  void journalGenerationChanged();
  // Not a field's: the journal has been read, once; openedJournal() has it from now on.
  void journalOpened();
  void removalsUnderWayChanged();
  void restoringBatchesChanged();
  void showReviewChanged();
  void removalsRefusedChanged();
  void toastChanged();
  void catalogChanged();
  void downloadFindingsChanged();
  void cloudRootsChanged();
  void cloudScansChanged();
  void cloudScanningChanged();
  void cloudEvictingChanged();
  void ghostReportChanged();
  void quittingHoldersChanged();
  void pendingGoalChanged();
  void installedAppsChanged();
  void appsLoadingChanged();
  void appsLoadedChanged();
  void appLeftoversChanged();
  void uninstallingChanged();
  void projectsChanged();
  void hibernatedProjectsChanged();
  void busyProjectsChanged();
  void reconciliationChanged();
  void reconciliationErrorChanged();
  void pendingTrashChanged();
  void hasFullDiskAccessChanged();
  void limitedModeChanged();
  void focusTotalsNodeChanged();

private:
  // The one writer of each field. Each assigns and notifies by the field's rule; the model's
  // own code and its actions call them, and the tests arrange state through their one door.
  friend class ::bltest::ArrangeModel;
  void setPhase(Phase value);
  void setTarget(ScanTarget value);
  void setHasExplicitTarget(bool value);
  void setTree(std::shared_ptr<ScanTree> value);
  void setCategorizer(std::shared_ptr<Categorizer> value);
  void setMatches(std::vector<RuleMatch> value);
  void setCategoryTotals(CategoryTotals value);
  void setFocusTotals(CategoryTotals value);
  void setFocusTotalsTask(std::optional<TaskHandle> value);
  void setVolume(std::optional<VolumeInfo> value);
  void setVolumes(std::vector<VolumeInfo> value);
  void setScanner(std::shared_ptr<ScanJob> value);
  void setIsRefreshing(bool value);
  void setRemovedDuringScan(std::vector<std::string> value);
  void setTotalsGeneration(int value);
  void setScreen(Screen value);
  void setInitialScreen(Screen value);
  void setInitialZoom(std::optional<std::string> value);
  void setInitialSelection(std::optional<std::string> value);
  void setViewMode(ViewMode value);
  void setFocus(int value);
  void setSelection(std::optional<int> value);
  void setHover(std::optional<int> value);
  void setSearch(QString value);
  void setSearchResults(std::vector<int> value);
  void setSearchTask(std::optional<TaskHandle> value);
  void setQuickLookURL(std::optional<QUrl> value);
  void setCells(std::vector<TreemapCell> value);
  void setLayoutGeneration(int value);
  void setAnimateNextLayout(bool value);
  void setZoomOrigin(std::optional<QRectF> value);
  void setMapSize(QSizeF value);
  void setCollector(std::vector<int> value);
  void setIsRemoving(bool value);
  void setFlights(std::vector<Flight> value);
  void setMapGlobalFrame(QRectF value);
  void setCollectorGlobalFrame(std::optional<QRectF> value);
  void setLastBatch(std::optional<OperationJournal::Batch> value);
  void setJournalGeneration(int value);
  void setRestoringBatches(BatchSet value);
  void setShowReview(bool value);
  void setToast(std::optional<Toast> value);
  void setCatalog(std::shared_ptr<const RuleCatalog> value);
  void setDownloadFindings(std::vector<DownloadsHygiene::Finding> value);
  void setCloudRoots(std::vector<CloudRoot> value);
  void setCloudScans(CloudScans value);
  void setCloudScanning(bool value);
  void setCloudEvicting(PathSet value);
  void setPendingGoal(std::optional<uint64_t> value);
  void setInstalledApps(std::vector<InstalledApp> value);
  void setAppsLoading(bool value);
  void setAppsLoaded(bool value);
  void setAppLeftovers(AppLeftovers value);
  void setUninstalling(PathSet value);
  void setProjects(std::vector<DevProject> value);
  void setHibernatedProjects(std::vector<DevProject> value);
  void setBusyProjects(PathSet value);
  void setReconciliation(std::optional<Reconciliation> value);
  void setReconciliationError(std::optional<QString> value);
  void setGhostReport(std::optional<GhostReport> value);
  void setQuittingHolders(ProcessSet value);
  void setPendingTrash(std::optional<int> value);
  void setHasFullDiskAccess(bool value);
  void setLimitedMode(bool value);
  void setFocusTotalsNode(int value);

  template <class T, class Signal> void assignOnChange(T &stored, T value, Signal signal) {
    if (sameValue(stored, value))
      return;
    stored = std::move(value);
    notify(signal);
  }
  template <class T, class Signal> void assignAlways(T &stored, T value, Signal signal) {
    stored = std::move(value);
    notify(signal);
  }
  using ChangeSignal = void (AppModel::*)();
  void notify(ChangeSignal signal);
  // While one lives, the setters assign and hold their signals back; at its end each is sent
  // once, in the order first held. So an observer of one field never sees another of the state
  // before (a selection index of the old tree beside the new tree in treeChanged).
  class ChangeGroup {
  public:
    explicit ChangeGroup(AppModel &model) : model_(model) { ++model_.grouping_; }
    ~ChangeGroup();
    ChangeGroup(const ChangeGroup &) = delete;
    ChangeGroup &operator=(const ChangeGroup &) = delete;

  private:
    AppModel &model_;
  };

  // Pieces of every removal (freeing, uninstall, hibernation), for reuse.
  // The one removal road: the steps go to the core's run as one file job, after every earlier
  // one, with the application's guard told the exclusions, and its report reaches `done` on the
  // main thread. The model plans the steps and words the report; it decides nothing about a file.
  void submitRemoval(std::vector<RemovalStep> steps, RemovalOptions options,
                     std::function<void(RemovalReport)> done);
  // What a removal takes to the thread it runs on: the journal, the application's guard and the
  // settings that tell it the exclusions, the tools (the environment's runner, question and
  // environment, with the five-minute deadline), the stop a quit sets and the removal's date (the
  // wall clock when it was asked). Every removal road (Free, uninstall, hibernation, a wake's
  // tools) and a restore take it from removalContext.
  struct RemovalContext {
    std::shared_ptr<LazyJournal> journal;
    std::shared_ptr<const RemovalGuard> guard;
    std::shared_ptr<Prefs> prefs;
    std::string home;
    ToolRunner tools;
    std::shared_ptr<std::atomic<bool>> stop;
    int64_t date = 0; // seconds since 1970
    // The removal's guard: the application's, told the user's exclusions, or that they could not
    // all be read (the settings file cannot be read whole), which refuses every removal. Reads
    // each excluded folder: off the main thread.
    RemovalGuard removalGuard() const;
    CancelTest cancelled() const;
  };
  // The context of a removal stopped by `stop` (stopFileWork's unless given), dated now.
  RemovalContext removalContext(std::shared_ptr<std::atomic<bool>> stop = nullptr) const;
  // The toast, the feedback and the tree after a Free.
  void reportRemoval(const RemovalReport &report);
  // The Trash sound (only when something went to the Trash) and the haptic tap.
  void playRemovalFeedback(bool trashed);
  // The parts joined by " · ".
  static QString joinedToast(const std::vector<QString> &parts);
  // "N failed: why", with each distinct reason once (at most three).
  QString failedText(int failed, const std::vector<std::string> &reasons) const;
  // A "Localizable" text with its placeholders filled, in the user's languages.
  QString localizedText(const char *english, const std::vector<std::string> &arguments = {}) const;

  // One scan of a cloud root, numbered as it starts; `done` runs on the main thread after it
  // ended, stored or not.
  void scanCloudRoot(const CloudRoot &root, TaskPriority priority, std::function<void()> done);
  void scanNextCloudRoot(std::vector<CloudRoot> roots, size_t next);
  // Stores the scan only when it started after the one stored.
  void storeCloudScan(const std::string &path, uint64_t sequence, CloudScan scan);

  // Takes these project paths out of hibernatedProjects.
  void dropHibernated(const std::vector<std::string> &paths);
  // A wake that ended: the project's list, its toast and the tree.
  void finishWake(const std::string &name, const std::string &path, const WakeReport &report);
  // The toast's parts that say where restored items went when not to their own places: beside
  // what stands there now (their paths), or into their folder where it now stands.
  std::vector<QString> restoredWhereParts(const std::vector<std::string> &beside,
                                          const std::vector<std::string> &elsewhere) const;
  // The toast's parts of a wake's report: where each folder of the record is now.
  std::vector<QString> wakeToastParts(const std::string &name, const WakeReport &report) const;
  // A scan ended, whichever way: the projects whose wake ended before it are no longer busy,
  // their cards showing what it found (or the wake's toast saying why nothing was found).
  void settleProjects();

  std::shared_ptr<const RuleCatalog> loadCatalog() const;
  // The node's file as a local URL, for the preview.
  QUrl fileURL(int node) const;
  void runScan(std::shared_ptr<ScanJob> scanner, bool refresh);
  void scanEnded(const std::shared_ptr<ScanJob> &scanner, bool refresh,
                 std::shared_ptr<ScanTree> tree, std::optional<ScanError> error);
  // The analysed tree replaces the shown one (a refresh carries the focus, selection and
  // Collector over by path), then the findings, the map and the search follow it.
  void finishScan(std::shared_ptr<ScanTree> tree, Analysis analysis, bool refresh);
  // The projects and the Downloads findings of the shown tree; what the rules call safe in
  // active projects is held back for review, by the same test the projects list is made with.
  // `analysed`: the projects the scan's analysis found (else they are found again here).
  void discoverFindings(std::optional<std::vector<DevProject>> analysed = std::nullopt);
  void holdBackActiveProjects(const std::vector<DevProject> &found);
  // Lays the map out from the focus at mapSize as a new layout generation; `animated` lets the
  // map play the change.
  void relayout(bool animated);
  // The category totals of the focus: the root's at once, another's off the main thread.
  void refreshFocusTotals();
  // Starts the search of `search` in the current tree after the debounce.
  void runSearch();
  void recomputeTotals();
  // mayCollect with the tree's Trash folders found once, for many nodes.
  bool mayCollect(int node, const TrashFolders &trashes) const;
  void launchFlight(int node);
  void handleLink(const std::optional<std::string> &host);
  void forgetMemos();
  void applyLaunchArguments(const std::vector<std::string> &arguments);
  void applyScreenOption(const std::string &value);
  // A first scan opens the screen, zoom and selection the launch asked for, once.
  void applyLaunchPlace(const ScanTree &tree);
  void applyAppSize(const std::string &path, std::optional<uint64_t> bytes);
  void awaitQuit(const InstalledApp &app, const UninstallPlan &plan,
                 std::vector<std::shared_ptr<AppInstance>> instances, int poll,
                 std::function<void()> done);
  void moveAppToTrash(const InstalledApp &app, const UninstallPlan &plan,
                      std::function<void()> done);
  // The Downloads findings of the shown tree, made off the main thread.
  void findDownloads();
  // A toast when the journal had to keep part or all of its file aside at start-up.
  void tellOfUnreadableHistory();
  // The journal has been read: its generation, what it kept aside and journalOpened, once.
  void announceOpenedJournal();
  // What the settings have to tell the user (a file that cannot be used, a switch that does not
  // read, a change refused, a file set aside), once.
  void tellOfSettingsNotices();
  // Whether removals may run, as the settings' last read found the file: on the window's thread
  // the one made on the settings' own thread, so nothing is read or waited for here.
  void learnWhetherRemovalsRun();
  // The exclusions as the settings hold them now: what they cover leaves the offers, the goal's
  // picks and the Collector at once, as what a removal moved does.
  void followExclusions();
  const std::vector<std::string> &excludedFolders() const;
  // A hibernation whose record could not be written (`why`, when its folder changed): its batch
  // after its folders were put back.
  void failHibernation(const std::string &name,
                       const std::optional<OperationJournal::Batch> &putBack,
                       const std::map<std::string, RemovalReport::Record> &records,
                       const std::string &why);
  // An uninstall whose app went to the Trash: the toast, the list and the tree.
  void finishUninstall(const InstalledApp &app, const RemovalReport &report);
  QString couldNotMoveText(const InstalledApp &app) const;
  // `batch`: what the uninstall recorded, when it recorded anything.
  void endUninstall(const std::string &path, const std::function<void()> &done,
                    const std::optional<OperationJournal::Batch> &batch = std::nullopt);
  // A removal that records a Trash batch, from its start to its record: its number.
  uint64_t beginRemoval();
  // The removal's end with the batch it recorded, if any: an undo waiting for it restores it.
  void endRemoval(uint64_t removal, const std::optional<OperationJournal::Batch> &batch);

  ModelEnv env_;
  std::vector<std::string> installedAppNames_; // read with the last analysis
  std::set<std::string> installedPrograms_;    // the same
  const TreemapLayout layout_;
  std::shared_ptr<LazyJournal> journal_; // shared with the file work it runs
  FileWorkQueue fileWork_;
  // The settings' writes after a scan, in the order of the scans: never queued before a Free,
  // an undo or a restore, as the settings' lock may keep them a while.
  FileWorkQueue settingsWork_;
  std::unique_ptr<ItemInsights> insights_;

  Phase phase_{Phase::idle()};
  ScanTarget target_;
  bool hasExplicitTarget_{false};
  std::shared_ptr<ScanTree> tree_;
  std::shared_ptr<Categorizer> categorizer_;
  std::vector<RuleMatch> matches_;
  HeldMatches heldBack_; // of matches_, changed with them
  CategoryTotals categoryTotals_;
  CategoryTotals focusTotals_;
  std::optional<TaskHandle> focusTotalsTask_;
  std::optional<VolumeInfo> volume_;
  std::vector<VolumeInfo> volumes_;
  std::shared_ptr<ScanJob> scanner_;
  bool isRefreshing_{false};
  std::vector<std::string> removedDuringScan_;
  int totalsGeneration_{0};
  Screen screen_;
  Screen initialScreen_;
  std::optional<std::string> initialZoom_;
  std::optional<std::string> initialSelection_;
  ViewMode viewMode_{ViewMode::map};
  int focus_{0};
  std::optional<int> selection_;
  std::optional<int> hover_;
  QString search_;
  std::vector<int> searchResults_;
  std::optional<TaskHandle> searchTask_;
  std::optional<TaskHandle> downloadsTask_; // the Downloads findings being made
  std::optional<QUrl> quickLookURL_;
  std::vector<TreemapCell> cells_;
  int layoutGeneration_{0};
  bool animateNextLayout_{false};
  std::optional<QRectF> zoomOrigin_;
  QSizeF mapSize_{0, 0};
  std::vector<int> collector_;
  bool isRemoving_{false};
  bool removalsRefused_{false};
  bool fileWorkStopped_{false};
  int grouping_{0};
  std::vector<ChangeSignal> heldSignals_;
  // The stop of every removal and restore, read off the main thread: set by stopFileWork.
  std::shared_ptr<std::atomic<bool>> removalsStopped_ = std::make_shared<std::atomic<bool>>(false);
  std::optional<ToolRun> runningTool_;
  std::vector<OperationJournal::CommandItem> stoppedTools_;
  std::shared_ptr<std::atomic<bool>> wakesStopped_ = std::make_shared<std::atomic<bool>>(false);
  int wakes_ = 0; // wakes started and not finished
  std::vector<StoppedWake> stoppedWakes_;
  std::vector<Flight> flights_;
  QRectF mapGlobalFrame_{0, 0, 0, 0};
  std::optional<QRectF> collectorGlobalFrame_;
  std::optional<OperationJournal::Batch> lastBatch_;
  int journalGeneration_{0};
  bool journalAnnounced_{false};
  BatchSet restoringBatches_;
  // The removals that record a Trash batch, queued or running, oldest first; the Undo presses
  // not yet done, in the order pressed; each uninstall's removal, by the app's path.
  std::vector<uint64_t> removalsUnderWay_;
  uint64_t removalsStarted_ = 0;
  struct PendingUndo {
    std::optional<uint64_t> removal; // awaited until it is recorded
    std::string batch;               // then what it undoes; empty: nothing
  };
  std::deque<PendingUndo> pendingUndos_;
  // Restores the presses at the head of pendingUndos_ whose batch is known.
  void runPendingUndos();
  std::map<std::string, uint64_t> uninstallRemovals_;
  bool showReview_{false};
  std::optional<Toast> toast_;
  std::shared_ptr<const RuleCatalog> catalog_;
  std::vector<DownloadsHygiene::Finding> downloadFindings_;
  std::vector<CloudRoot> cloudRoots_;
  CloudScans cloudScans_;
  bool cloudScanning_{false};
  PathSet cloudEvicting_;
  uint64_t cloudScanSequence_ = 0;
  std::map<std::string, uint64_t> cloudScanSequences_; // of the stored scans
  std::optional<GhostReport> ghostReport_;
  ProcessSet quittingHolders_;
  std::optional<uint64_t> pendingGoal_;
  std::vector<InstalledApp> installedApps_;
  bool appsLoading_{false};
  bool appsLoaded_{false};
  std::set<std::string> leftoverSearches_; // app paths whose leftovers are being found
  AppLeftovers appLeftovers_;
  // The road of each app, desktop entry and leftover as the plan's look saw it, by path.
  LookedRoads uninstallRoads_;
  PathSet uninstalling_;
  std::vector<DevProject> projects_;
  std::vector<DevProject> hibernatedProjects_;
  PathSet busyProjects_;
  // Projects whose wake ended, busy until a scan shows them as it left them.
  PathSet settlingProjects_;
  std::optional<Reconciliation> reconciliation_;
  std::optional<QString> reconciliationError_;
  std::optional<int> pendingTrash_;
  bool hasFullDiskAccess_{false};
  bool limitedMode_{false};
  // start() waits for the settings' first read (the welcome passed, the scan at launch).
  bool startsWhenRead_{false};
  int focusTotalsNode_{0};

  bool collectorChangeIsLively_{false};
  std::optional<GoalOutcome> goalOutcome_;
  struct AccessLoop;
  std::shared_ptr<AccessLoop> accessLoop_;
  void probeAccess(const std::shared_ptr<AccessLoop> &loop);
  // Derived lists kept until the tree, the matches or the cells change.
  mutable std::map<int, std::vector<SmartGroup>> smartGroupsMemo_;
  // The folders the settings exclude now, normalised, in order: read when first asked for, and
  // again as the settings change them (followExclusions).
  mutable std::optional<std::vector<std::string>> excludedFolders_;
  mutable std::optional<std::vector<TreemapCell>> interactiveCellsMemo_;
};

} // namespace baylark
