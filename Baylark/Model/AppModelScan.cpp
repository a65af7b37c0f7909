#include <algorithm>
#include <unordered_set>

#include "AppModel.h"
#include "HibernationRecord.h"
#include "Prefs.h"
#include "Privacy.h"
#include "RemovalGuard.h"
#include "RuleMatcher.h"
#include "TrashMover.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

// An index of `from` carried into `to` by its path; none when absent or out of range.
std::optional<int> carry(const ScanTree *from, const ScanTree &to, std::optional<int> node) {
  if (!from || !node || *node < 0 || *node >= from->count())
    return std::nullopt;
  return to.find(from->path(*node));
}

// The places of the shown tree a refresh keeps, carried into the new tree by path.
struct Carried {
  int focus = 0;
  std::optional<int> selection;
  std::optional<int> pendingTrash;
  std::vector<int> collector;
};

Carried carriedInto(const AppModel &model, const ScanTree &tree) {
  const ScanTree *old = model.tree().get();
  Carried carried;
  carried.focus = carry(old, tree, model.focus()).value_or(0);
  carried.selection = carry(old, tree, model.selection());
  carried.pendingTrash = carry(old, tree, model.pendingTrash());
  for (int node : model.collector())
    if (const auto moved = carry(old, tree, node))
      carried.collector.push_back(*moved);
  return carried;
}

// Projects keep their place only where their folders still are.
std::vector<DevProject> carriedProjects(const std::vector<DevProject> &shown, const ScanTree *old,
                                        const ScanTree &tree) {
  std::vector<DevProject> projects;
  for (DevProject project : shown) {
    const auto node = tree.find(project.path);
    if (!node)
      continue;
    project.node = *node;
    std::vector<DevProject::Artefact> artefacts;
    for (DevProject::Artefact artefact : project.artefacts)
      if (const auto moved = carry(old, tree, artefact.node)) {
        artefact.node = *moved;
        artefacts.push_back(artefact);
      }
    project.artefacts = std::move(artefacts);
    projects.push_back(std::move(project));
  }
  return projects;
}

// The stored last scans with `record` first, in place of an earlier scan of the same path.
std::vector<Prefs::LastScan> lastScansWith(Prefs &prefs, Prefs::LastScan record) {
  std::vector<Prefs::LastScan> scans{record};
  for (const Prefs::LastScan &stored : prefs.lastScans())
    if (stored.path != record.path)
      scans.push_back(stored);
  return scans;
}

// The 20 largest matched places not kept: the paths watched before follow them.
std::vector<std::string> watchedPathsOf(const std::vector<RuleMatch> &matches,
                                        const ScanTree &tree) {
  std::vector<const RuleMatch *> watched;
  for (const RuleMatch &match : matches) {
    const int node = static_cast<int>(match.node);
    if (match.rule.safety != Safety::keep && node >= 0 && node < tree.count())
      watched.push_back(&match);
  }
  std::stable_sort(watched.begin(), watched.end(), [&](const RuleMatch *a, const RuleMatch *b) {
    return tree.size(static_cast<int>(a->node)) > tree.size(static_cast<int>(b->node));
  });
  std::vector<std::string> paths;
  for (size_t i = 0; i < watched.size() && i < 20; ++i)
    paths.push_back(tree.path(static_cast<int>(watched[i]->node)));
  return paths;
}

// The paths that are no longer there; one that cannot be examined may still be.
std::vector<std::string> goneOf(const std::vector<std::string> &removed) {
  std::vector<std::string> gone;
  for (const std::string &path : removed)
    if (!pathExists(path, Unexaminable::present))
      gone.push_back(path);
  return gone;
}

// Whether the node or a folder above it was left out of the walk.
bool excludedFromWalk(const ScanTree &tree, int node) {
  for (std::optional<int> at = node; at; at = tree.parent(*at))
    if (tree.node(*at).flags.contains(ScanTree::NodeFlags::excluded))
      return true;
  return false;
}

// Counts a trashed item where it stands now: in its Trash's folder, with its record in the
// folder beside, when the tree holds that folder; else forgetRemoved takes it out. False when
// its Trash lies in the walk's reach but the walk never saw its folder: only a new look shows it
// there.
bool placeTrashed(ScanTree &tree, const OperationJournal::Item &item,
                  const std::map<std::string, RemovalReport::Record> &records) {
  const auto node = tree.find(item.original);
  if (!node || tree.isRemoved(*node))
    return true;
  const std::string files = parentFolder(item.trashed);
  if (!paths::isSameOrInside(files, tree.rootPath()))
    return true; // it left what was scanned
  const auto folder = tree.find(files);
  if (!folder || tree.isRemoved(*folder) || !tree.isDirectory(*folder)) {
    std::string up = files;
    std::optional<int> nearest;
    while (!nearest && paths::isInside(up, tree.rootPath())) {
      up = parentFolder(up);
      nearest = tree.find(up);
    }
    return nearest && (tree.isRemoved(*nearest) || excludedFromWalk(tree, *nearest));
  }
  if (excludedFromWalk(tree, *folder))
    return true;
  tree.move(*node, *folder);
  const auto record = records.find(item.trashed);
  const auto info = tree.find(parentFolder(FreedesktopTrash::recordPathOf(item.trashed)));
  if (record != records.end() && info && tree.isDirectory(*info) && !excludedFromWalk(tree, *info))
    tree.add(*info, record->second.size, record->second.logical, 1);
  return true;
}

// What a finished scan's tree is analysed with, off the window's thread, and the analysis.
struct ScanAnalysis {
  std::shared_ptr<ScanTree> tree;
  std::shared_ptr<const RuleCatalog> catalog;
  std::string home;
  int64_t now = 0;
  std::function<std::vector<std::string>(const std::string &)> appNames;
  std::function<std::set<std::string>(const std::string &)> programs;
  std::shared_ptr<LazyJournal> journal;
  std::shared_ptr<const RemovalGuard> guard;
  std::shared_ptr<const VolumeSource> volumes;

  Analysis run() const {
    Analysis analysis = AppModel::analyze(tree, catalog, home, now, guard);
    // Only records the journal knows are this application's (read here, not in the window).
    if (!analysis.hibernated.empty())
      AppModel::knowRecords(analysis.hibernated, *journal->open());
    // The verdicts on places outside home ask the package lists: read here, not in the window.
    if (!paths::isSameOrInside(tree->rootPath(), home) && guard)
      guard->readPackageListsNow();
    if (appNames)
      analysis.installedAppNames = appNames(home);
    if (programs)
      analysis.installedPrograms = programs(home);
    // The header and the sidebar show the free space as the scan ended: read here too, and shown
    // with the tree in one change.
    analysis.volumes = volumes->mountedVolumes();
    return analysis;
  }
};

} // namespace

CategoryTotals AppModel::sortedTotals(const std::map<StorageCategory, uint64_t> &totals) {
  CategoryTotals pairs(totals.begin(), totals.end());
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto &a, const auto &b) { return a.second > b.second; });
  return pairs;
}

std::vector<std::string> AppModel::normalizedExclusions(const std::vector<std::string> &stored,
                                                        const std::string &home) {
  std::vector<std::string> list;
  std::unordered_set<std::string> listed;
  for (const std::string &exclusion : stored) {
    // "~/…" and "$HOME/…" name a folder of the home; any other relative exclusion names no place:
    // kept in the settings, shown as not applied.
    const auto folder = Prefs::excludedFolder(exclusion, home);
    if (!folder)
      continue;
    if (const auto path = normalizedScanPath(*folder, "/"); path && listed.insert(*path).second)
      list.push_back(*path);
  }
  return list;
}

namespace {

std::vector<std::string> exclusionsFor(Prefs &prefs, const std::string &home, bool fullAccess) {
  std::vector<std::string> list;
  if (!fullAccess)
    for (const std::string &path : Privacy::protectedPaths(home))
      list.push_back(path);
  // The startup disk is scanned at its mount point: Linux has no data-volume alias to exclude
  // as well.
  for (const std::string &path : AppModel::normalizedExclusions(prefs.exclusions(), home))
    list.push_back(path);
  return list;
}

} // namespace

std::vector<std::string> AppModel::exclusionList() const {
  return exclusionsFor(*env_.prefs, env_.user->homeFolder(), hasFullDiskAccess_);
}

ExclusionReader AppModel::exclusionReader() const {
  return [prefs = env_.prefs, home = env_.user->homeFolder(), fullAccess = hasFullDiskAccess_] {
    return exclusionsFor(*prefs, home, fullAccess);
  };
}

void AppModel::scan(const ScanTarget &requested, bool refresh) {
  ScanTarget target = requested;
  if (const auto path = normalizedScanPath(requested.path, env_.user->currentFolder()))
    target.path = *path;
  const bool inPlace = refresh && tree_ && target == target_;
  if (!(target == env_.startupTarget()))
    setPendingGoal(std::nullopt);
  if (scanner_)
    scanner_->cancel();
  setTarget(target);
  setHasFullDiskAccess(env_.access->hasFullDiskAccess());
  if (!hasFullDiskAccess_ && !limitedMode_) {
    // Nothing runs: the cancelled scanner and a refresh it was doing are over.
    setScanner(nullptr);
    setIsRefreshing(false);
    setPhase(Phase::needsAccess());
    settleProjects();
    return;
  }
  setRemovedDuringScan({});
  if (inPlace) {
    setIsRefreshing(true);
  } else {
    // The tree and every index into it go together before an observer hears of either.
    ChangeGroup group(*this);
    setIsRefreshing(false);
    if (screen_.kind == Screen::Kind::trends || screen_.kind == Screen::Kind::cloud)
      setScreen(Screen::Kind::explore);
    setPhase(Phase::scanning(0, 0));
    setTree(nullptr);
    setCells({});
    setCollector({});
    setSelection(std::nullopt);
    setHover(std::nullopt);
    setPendingTrash(std::nullopt);
    // The field goes with the tree it searched: a query the user can no longer see or clear
    // would open the next tree on its results.
    setSearch(QString());
    if (searchTask_)
      searchTask_->cancel();
    setSearchResults({});
    setFocus(0);
    setFocusTotalsNode(0);
    setFocusTotals({});
  }
  setVolume(env_.volumes->volumeAt(target.path));
  auto scanner = env_.scanners(target.path, scanThreads, exclusionReader());
  setScanner(scanner);
  runScan(std::move(scanner), inPlace);
  // The apps are listed beside the walk, once: the sidebar's Uninstall Apps row has its figure
  // when the scan is ready, as every other row has.
  if (!appsLoaded_)
    loadApps(false, TaskPriority::utility);
}

void AppModel::runScan(std::shared_ptr<ScanJob> scanner, bool refresh) {
  Executor *const executor = env_.executor.get();
  const QPointer<AppModel> self(this);
  executor->detach(TaskPriority::userInitiated, [executor, self, scanner, refresh] {
    std::shared_ptr<ScanTree> tree;
    std::optional<ScanError> error;
    try {
      tree = scanner->run([executor, self, scanner](const ScanProgress &progress) {
        executor->post([self, scanner, progress] {
          if (!self || self->scanner_ != scanner || self->phase_.kind() != Phase::Kind::scanning)
            return;
          self->setPhase(Phase::scanning(progress.files, progress.bytes));
        });
      });
    } catch (const ScanError &e) {
      error = e;
    }
    executor->post([self, scanner, refresh, tree = std::move(tree), error]() mutable {
      if (self)
        self->scanEnded(scanner, refresh, std::move(tree), std::move(error));
    });
  });
}

void AppModel::scanEnded(const std::shared_ptr<ScanJob> &scanner, bool refresh,
                         std::shared_ptr<ScanTree> tree, std::optional<ScanError> error) {
  if (scanner_ != scanner)
    return; // replaced or cancelled: a late result changes nothing
  if (error || !tree) {
    if (error && error->kind() == ScanError::Kind::cancelled)
      return;
    setScanner(nullptr);
    setPendingGoal(std::nullopt);
    setIsRefreshing(false);
    setSearch(QString()); // the field goes with the ready phase
    setPhase(Phase::failed(QString::fromStdString(error ? error->description() : "Scan failed")));
    settleProjects();
    return;
  }
  if (!refresh)
    setPhase(Phase::analyzing());
  Executor *const executor = env_.executor.get();
  const QPointer<AppModel> self(this);
  ScanAnalysis job{tree,
                   catalog_,
                   env_.user->homeFolder(),
                   static_cast<int64_t>(executor->wallClock()),
                   env_.installedAppNames,
                   env_.installedPrograms,
                   journal_,
                   env_.guard,
                   env_.volumes};
  executor->detach(TaskPriority::userInitiated, [executor, self, scanner, refresh, job] {
    executor->post([self, scanner, refresh, tree = job.tree, analysis = job.run()]() mutable {
      if (self && self->scanner_ == scanner)
        self->finishScan(std::move(tree), std::move(analysis), refresh);
    });
  });
}

Analysis AppModel::analyze(const std::shared_ptr<ScanTree> &tree,
                           const std::shared_ptr<const RuleCatalog> &catalog,
                           const std::string &home, int64_t now,
                           std::shared_ptr<const RemovalGuard> guard) {
  Analysis analysis;
  if (catalog) {
    analysis.matches = RuleMatcher(*catalog, home, now, std::move(guard)).match(*tree);
    analysis.projects = ProjectFinder::find(*tree, analysis.matches);
    holdForReview(analysis.matches, ProjectFinder::activeArtefacts(analysis.projects, now),
                  analysis.heldBack);
  }
  analysis.categorizer = std::make_shared<Categorizer>(tree, analysis.matches);
  analysis.totals = sortedTotals(analysis.categorizer->totals(0));
  analysis.hibernated = ProjectFinder::hibernatedProjects(*tree);
  return analysis;
}

void AppModel::applyLaunchPlace(const ScanTree &tree) {
  setScreen(initialScreen_);
  setInitialScreen(Screen::Kind::explore);
  if (initialZoom_)
    if (const auto node = tree.find(*initialZoom_))
      setFocus(*node);
  if (initialSelection_)
    if (const auto node = tree.find(*initialSelection_))
      setSelection(*node);
  setInitialZoom(std::nullopt);
  setInitialSelection(std::nullopt);
}

void AppModel::scanForGoal(const ScanTarget &target, uint64_t goal) {
  setPendingGoal(goal);
  scan(target, false);
}

void AppModel::cancelBackgroundWork() {
  if (scanner_)
    scanner_->cancel();
  for (const auto *task : {&searchTask_, &downloadsTask_, &focusTotalsTask_})
    if (*task)
      (*task)->cancel();
}

void AppModel::cancelScan() {
  if (scanner_)
    scanner_->cancel();
  setScanner(nullptr);
  setIsRefreshing(false);
  setPendingGoal(std::nullopt);
  setScreen(Screen::Kind::explore);
  setPhase(Phase::home());
  settleProjects();
}

std::optional<double> AppModel::estimatedProgress(uint64_t bytes) const {
  for (const Prefs::LastScan &record : env_.prefs->lastScans()) {
    if (record.path != target_.path)
      continue;
    if (record.bytes == 0)
      return std::nullopt;
    return std::min(static_cast<double>(bytes) / static_cast<double>(record.bytes), 0.98);
  }
  // Asked at every step of a scan's progress: only a target shown as a disk is looked up among the
  // mounts (a read and parse of the mount table each time).
  const bool disk = target_.symbol == ScanTarget::startupDisk({}, {}).symbol;
  if (disk && volume_ && target_ == env_.startupTarget()) {
    if (volume_->total <= volume_->freeStatfs)
      return std::nullopt;
    const double used = static_cast<double>(volume_->total - volume_->freeStatfs);
    return std::min(static_cast<double>(bytes) / used, 0.98);
  }
  return std::nullopt;
}

void AppModel::forgetRemoved(const std::vector<std::string> &paths) {
  if (paths.empty())
    return;
  if (scanner_) {
    auto pending = removedDuringScan_;
    pending.insert(pending.end(), paths.begin(), paths.end());
    setRemovedDuringScan(std::move(pending));
  }
  if (!tree_)
    return;
  // Background readers (search, totals) may read the tree meanwhile: remove() changes sizes
  // and flags with atomic stores, which they read with atomic loads.
  for (const std::string &path : paths)
    if (const auto node = tree_->find(path))
      tree_->remove(*node);
  std::vector<RuleMatch> kept;
  for (const RuleMatch &match : matches_)
    if (!tree_->isRemoved(static_cast<int>(match.node)))
      kept.push_back(match);
  setMatches(kept);
  setCategorizer(std::make_shared<Categorizer>(tree_, matches_));
  std::vector<int> collector;
  for (int node : collector_)
    if (isCurrentNode(node) && !tree_->isRemoved(node))
      collector.push_back(node);
  setCollector(std::move(collector));
  if (selection_ && (!isCurrentNode(*selection_) || tree_->isRemoved(*selection_)))
    setSelection(std::nullopt);
  if (pendingTrash_ && (!isCurrentNode(*pendingTrash_) || tree_->isRemoved(*pendingTrash_)))
    setPendingTrash(std::nullopt);
  int focus = isCurrentNode(focus_) ? focus_ : 0;
  while (tree_->isRemoved(focus))
    if (const auto parent = tree_->parent(focus))
      focus = *parent;
    else
      break;
  setFocus(focus);
  discoverFindings();
  relayout(true);
  if (!search_.isEmpty()) {
    std::vector<int> results;
    for (int node : searchResults_)
      if (isCurrentNode(node) && !tree_->isRemoved(node))
        results.push_back(node);
    setSearchResults(std::move(results));
  }
  recomputeTotals();
}

bool AppModel::forgetRemoval(const std::optional<OperationJournal::Batch> &batch,
                             const std::map<std::string, RemovalReport::Record> &records,
                             const std::vector<std::string> &gone) {
  std::vector<std::string> paths = gone;
  bool lookAgain = false;
  if (batch)
    for (const OperationJournal::Item &item : batch->unrestoredItems()) {
      paths.push_back(item.original);
      if (tree_)
        lookAgain |= !placeTrashed(*tree_, item, records);
    }
  forgetRemoved(paths);
  return lookAgain;
}

void AppModel::recomputeTotals() {
  setTotalsGeneration(totalsGeneration_ + 1);
  const int generation = totalsGeneration_;
  const auto categorizer = categorizer_;
  if (!categorizer)
    return;
  const QPointer<AppModel> self(this);
  env_.executor->detach(TaskPriority::userInitiated,
                        [executor = env_.executor.get(), self, categorizer, generation] {
                          CategoryTotals totals = sortedTotals(categorizer->totals(0));
                          executor->post([self, generation, totals = std::move(totals)]() mutable {
                            if (!self || self->totalsGeneration_ != generation)
                              return;
                            self->setCategoryTotals(std::move(totals));
                            self->setFocusTotalsNode(-1);
                            self->refreshFocusTotals();
                          });
                        });
}

void AppModel::finishScan(std::shared_ptr<ScanTree> tree, Analysis analysis, bool refresh) {
  // What the user was looking at keeps its place on a refresh, by path.
  const Carried carried = refresh ? carriedInto(*this, *tree) : Carried{};
  std::vector<DevProject> projects = carriedProjects(projects_, tree_.get(), *tree);

  {
    // Every field is assigned before any observer hears of one.
    ChangeGroup group(*this);
    setScanner(nullptr);
    setTotalsGeneration(totalsGeneration_ + 1);
    if (focusTotalsTask_)
      focusTotalsTask_->cancel();
    // Every index held for the old tree goes before the new tree is stored: results of the
    // old tree are never read against the new one.
    if (searchTask_)
      searchTask_->cancel();
    setSearchResults({});
    setCells({});
    setDownloadFindings({});
    setProjects(std::move(projects));

    installedAppNames_ = std::move(analysis.installedAppNames);
    installedPrograms_ = std::move(analysis.installedPrograms);
    setTree(tree);
    heldBack_ = std::move(analysis.heldBack);
    setMatches(std::move(analysis.matches));
    setCategorizer(std::move(analysis.categorizer));
    setCategoryTotals(analysis.totals);
    setFocusTotals(std::move(analysis.totals));
    setFocusTotalsNode(0);
    setHibernatedProjects(std::move(analysis.hibernated));
    setFocus(carried.focus);
    setSelection(carried.selection);
    setCollector(carried.collector);
    setPendingTrash(carried.pendingTrash);
    setHover(std::nullopt);
    setIsRefreshing(false);
    // The map's header shows the volume's free space from now on: as the scan ended, the
    // sidebar's too. With the projects, in this one change: the sidebar is made once.
    updateVolumes(std::move(analysis.volumes));
    discoverFindings(std::move(analysis.projects));
    setPhase(Phase::ready());
    settleProjects();
  }
  if (!refresh)
    applyLaunchPlace(*tree);
  relayout(false);
  if (!search_.isEmpty())
    runSearch();

  // Written off the window's thread, in the order of the scans: a settings file that holds a
  // long exclusion list takes a while to write again, and another process may hold its lock.
  settingsWork_.submit(
      [prefs = env_.prefs,
       record = Prefs::LastScan{target_.path, target_.name, env_.executor->wallClock(),
                                tree->size(0), static_cast<uint64_t>(tree->count()), reclaimable()},
       watched = watchedPathsOf(matches_, *tree)]() mutable {
        prefs->setLastScans(lastScansWith(*prefs, record));
        for (std::string &stored : prefs->watchedPaths())
          watched.push_back(std::move(stored));
        prefs->setWatchedPaths(watched);
      },
      [] {});

  if (!refresh && pendingGoal_) {
    const uint64_t goal = *pendingGoal_;
    setPendingGoal(std::nullopt);
    setScreen(Screen::Kind::reclaim);
    collectForGoal(goal);
  }

  // What was removed while the scan ran leaves the new tree too, once it is really gone.
  std::vector<std::string> gone = goneOf(removedDuringScan_);
  setRemovedDuringScan({});
  if (!gone.empty())
    forgetRemoved(gone);
}

void AppModel::holdBackActiveProjects(const std::vector<DevProject> &found) {
  const auto now = static_cast<int64_t>(env_.executor->wallClock());
  std::vector<RuleMatch> matches = matches_;
  HeldMatches held = heldBack_;
  if (!holdForReview(matches, ProjectFinder::activeArtefacts(found, now), held))
    return;
  heldBack_ = std::move(held);
  setMatches(std::move(matches));
  setCategorizer(std::make_shared<Categorizer>(tree_, matches_));
}

void AppModel::discoverFindings(std::optional<std::vector<DevProject>> analysed) {
  if (!tree_)
    return;
  if (catalog_) {
    std::vector<DevProject> projects;
    const auto now = static_cast<int64_t>(env_.executor->wallClock());
    // Each project with the record its folder holds, as the finder read it.
    std::vector<DevProject> found =
        analysed ? std::move(*analysed) : ProjectFinder::find(*tree_, matches_);
    // A project may have turned dormant since the analysis.
    holdBackActiveProjects(found);
    for (DevProject project : found) {
      // The record's folder is in the tree: the analysis asked the journal of it.
      for (const DevProject &known : hibernatedProjects_)
        if (known.path == project.path) {
          project.recordedHere = known.recordedHere;
          project.restoredBeside = known.restoredBeside;
          project.wakeFacts = known.wakeFacts;
        }
      // A project worked on lately is not offered for hibernation.
      if (!project.hibernated && project.isActive(now))
        continue;
      projects.push_back(std::move(project));
    }
    for (const DevProject &hibernated : hibernatedProjects_) {
      const bool found = std::any_of(projects.begin(), projects.end(), [&](const DevProject &p) {
        return p.path == hibernated.path;
      });
      if (!found)
        projects.push_back(hibernated);
    }
    setProjects(std::move(projects));
  }
  findDownloads();
}

void AppModel::findDownloads() {
  if (downloadsTask_)
    downloadsTask_->cancel();
  const std::string downloads = env_.user->homeFolder() + "/Downloads";
  const auto node = tree_->find(downloads);
  if (!node) {
    setDownloadFindings({});
    return;
  }
  // What is already listed stays, less what was removed, until the new findings land.
  std::vector<DownloadsHygiene::Finding> kept = downloadFindings_;
  std::erase_if(kept, [&](const DownloadsHygiene::Finding &finding) {
    return !isCurrentNode(finding.node) || tree_->isRemoved(finding.node);
  });
  if (kept.size() != downloadFindings_.size())
    setDownloadFindings(std::move(kept));
  // A double download is confirmed by reading both files whole (gigabytes at times): off the
  // main thread, and the findings count only for the tree they were made on.
  const QPointer<AppModel> self(this);
  downloadsTask_ = env_.executor->run(
      TaskPriority::utility,
      [tree = tree_, downloads = *node, apps = installedAppNames_, programs = installedPrograms_,
       same = env_.sameDownloads](const CancelToken &token) {
        const CancelTest stopped = token.test();
        return DownloadsHygiene::findings(
            *tree, downloads, apps,
            [&](const std::string &first, const std::string &second) {
              return same(first, second, stopped);
            },
            programs);
      },
      [self, tree = tree_](std::vector<DownloadsHygiene::Finding> findings) {
        if (!self || self->tree_ != tree)
          return;
        std::erase_if(findings, [&](const DownloadsHygiene::Finding &finding) {
          return tree->isRemoved(finding.node);
        });
        self->setDownloadFindings(std::move(findings));
      });
}

void AppModel::relayout(bool animated) {
  if (!tree_ || !categorizer_ || !(mapSize_.width() > 0))
    return;
  refreshFocusTotals();
  const int focus = isCurrentNode(focus_) ? focus_ : 0;
  setCells(layout_.layout(*tree_, focus, TreemapRect{0, 0, mapSize_.width(), mapSize_.height()}));
  setAnimateNextLayout(animated);
  setLayoutGeneration(layoutGeneration_ + 1);
}

void AppModel::refreshFocusTotals() {
  if (!categorizer_)
    return;
  if (focus_ == focusTotalsNode_ && !focusTotals_.empty())
    return;
  setFocusTotalsNode(focus_);
  if (focus_ == 0) {
    setFocusTotals(categoryTotals_);
    return;
  }
  if (focusTotalsTask_)
    focusTotalsTask_->cancel();
  if (!isCurrentNode(focus_))
    return;
  const int generation = totalsGeneration_;
  const int focus = focus_;
  const QPointer<AppModel> self(this);
  const TaskHandle task = env_.executor->run(
      TaskPriority::userInitiated,
      [categorizer = categorizer_, focus](const CancelToken &) {
        return sortedTotals(categorizer->totals(focus));
      },
      [self, focus, generation](CategoryTotals totals) {
        if (!self || self->focus_ != focus || self->totalsGeneration_ != generation)
          return;
        self->setFocusTotals(std::move(totals));
      });
  setFocusTotalsTask(task);
}

uint64_t AppModel::reclaimable() const { return groupTotals(smartGroups(std::nullopt)).safe; }

void AppModel::chooseFolderAndScan() {
  if (!env_.desktop.folders)
    return;
  const QPointer<AppModel> self(this);
  env_.desktop.folders->chooseFolder("Scan", [self](std::optional<std::string> path) {
    if (!self || !path || path->empty() || path->front() != '/')
      return;
    const auto normalized = normalizedScanPath(*path, "/");
    if (normalized)
      self->scan(ScanTarget::folder(*normalized), false);
  });
}

} // namespace baylark
