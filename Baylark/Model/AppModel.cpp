/*
 * Holds the state the application shows and works on, and announces its changes through Qt
 * signals. The constructor fills the first values, starts opening the journal in the background,
 * subscribes to the settings and finally applies the launch arguments. Later changes go through
 * the setters, which drop dependent memos where needed and hand the value to assignOnChange or
 * assignAlways. Signals raised while a ChangeGroup is alive wait until the outermost one ends.
 * Work handed to the executor holds a QPointer to the model and checks it first, because the
 * answer may arrive after the model is gone.
 */
#include "AppModel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Bytes.h"
#include "Prefs.h"

namespace baylark {

namespace {

// The pointer clears itself when the model is destroyed, so current() then gives null rather than
// a dangling address. A model made later takes the place of an earlier one.
QPointer<AppModel> &currentModel() {
  static QPointer<AppModel> model;
  return model;
}

} // namespace

AppModel::AppModel(ModelEnv env, QObject *parent)
    : QObject(parent), env_(std::move(env)), layout_(),
      journal_(std::make_shared<LazyJournal>(env_.journalFile, env_.trash)),
      fileWork_(env_.executor,
                [self = QPointer<AppModel>(this)] {
                  // Whatever file work ended may have recorded or restored a batch.
                  if (!self)
                    return;
                  // Asks only for a journal that is already open: the end of a file job must not
                  // be what opens it on this thread.
                  if (const auto journal = self->journal_->ifOpen())
                    self->setJournalGeneration(static_cast<int>(journal->generation()));
                }),
      settingsWork_(env_.executor), insights_(std::make_unique<ItemInsights>()) {
  // These first values are written straight into the fields, without the setters and their
  // signals, since nothing can be connected to the model yet.
  target_ = env_.homeTarget();
  catalog_ = loadCatalog();
  hasFullDiskAccess_ = env_.access->hasFullDiskAccess();
  volumes_ = env_.volumes->mountedVolumes();
  currentModel() = this;
  // A History of 100,000 batches takes a second to read: never on the main thread. Every later
  // file job that needs the journal comes after this one.
  fileWork_.submit([journal = journal_] { journal->open(); },
                   [self = QPointer<AppModel>(this)] {
                     if (self)
                       self->announceOpenedJournal();
                   });
  // Told from the event loop: a read that finds something to tell may come from a binding.
  connect(env_.prefs.get(), &Prefs::noticesWaiting, this, [this] {
    env_.executor->post([self = QPointer<AppModel>(this)] {
      if (self)
        self->tellOfSettingsNotices();
    });
  });
  // Takes up the notices that were already waiting before the connection above was made.
  tellOfSettingsNotices();
  // Whether removals may run follows the settings' file as its reads find it, and is looked at
  // once something is collected: the theme read the file before the model was made.
  connect(env_.prefs.get(), &Prefs::heldChanged, this, &AppModel::learnWhetherRemovalsRun);
  // Other settings do not touch the offers or the collector, so only this key is followed here.
  connect(env_.prefs.get(), &Prefs::changed, this, [this](const QString &key) {
    if (key == QLatin1String("exclusions"))
      followExclusions();
  });
  connect(this, &AppModel::collectorChanged, this, [this] {
    if (!collector_.empty())
      learnWhetherRemovalsRun();
  });
  // The refresh runs once the event loop turns; the initialiser does not wait for it.
  env_.executor->post([self = QPointer<AppModel>(this)] {
    if (self)
      self->refreshRules();
  });
  // Comes last, so that a folder named in the arguments replaces the home target set above.
  applyLaunchArguments(env_.arguments);
}

AppModel::~AppModel() = default;

// For callers that need the journal now: they may get here before the background job has reported
// back, so the announcement is made here as well. Whichever comes second finds it already done.
OperationJournal &AppModel::journal() {
  const auto opened = journal_->open();
  announceOpenedJournal();
  return *opened;
}

// Runs its body once for the life of the model. The journal must be open before the call, as the
// result of ifOpen() is used without a check.
void AppModel::announceOpenedJournal() {
  if (journalAnnounced_)
    return;
  // Set before any signal goes out: a receiver that calls journal() comes back here and must not
  // announce it a second time.
  journalAnnounced_ = true;
  setJournalGeneration(static_cast<int>(journal_->ifOpen()->generation()));
  tellOfUnreadableHistory();
  emit journalOpened();
}

void AppModel::tellOfUnreadableHistory() {
  // Said when the journal first keeps it aside; a later launch finds the copy already there.
  const auto journal = journal_->ifOpen();
  const std::string aside = journal->keptAsideOnOpening();
  if (aside.empty())
    return;
  // The number picks the text. With 1 the singular key is used, with 5 the plural one; with 0,
  // although a copy was kept, the text speaks of the History as a whole.
  const size_t unreadable = journal->unreadableBatches();
  showToast(
      unreadable > 0
          ? localizedText(countedKey("%lld History entry could not be read and was kept in %@",
                                     "%lld History entries could not be read and were kept in %@",
                                     unreadable),
                          {std::to_string(unreadable), aside})
          : localizedText("The History could not be read and was kept as %@", {aside}),
      ToastSeverity::partial);
}

// Words the reason why the settings are held, for the toast in tellOfSettingsNotices(). The texts
// that say nothing is removed must agree with learnWhetherRemovalsRun(), which refuses removals
// for as long as the held settings are incomplete.
QString AppModel::heldSettingsText(const Prefs::Held &held) const {
  const std::string limit = Bytes::format(Prefs::readLimit);
  switch (held.why) {
  case Prefs::Unusable::tooBig:
    return localizedText("Baylark cannot read all of its settings: %@ is larger than %@. Nothing "
                         "is removed until it reads whole: shorten it, or set it aside in "
                         "Settings.",
                         {held.path, limit});
  case Prefs::Unusable::notSettings:
    return localizedText("Baylark cannot read all of its settings: some lines of %@ are not "
                         "settings. Nothing is removed until it reads whole: mend them, or set the "
                         "file aside in Settings.",
                         {held.path});
  case Prefs::Unusable::notAFile:
    return localizedText("Baylark cannot read its settings: %@ is not a file. Nothing is removed "
                         "until it is: move it away, or set it aside in Settings.",
                         {held.path});
  // The one reason worded in two ways. If the file behind the link was read completely, removals
  // go on and only saving is affected; if not, removals stop as for the other reasons.
  case Prefs::Unusable::foreignLink:
    return held.complete
               ? localizedText("Baylark reads its settings through %@, a link to another file, "
                               "which it does not change: changes last until Baylark quits. Set "
                               "the link aside in Settings to start afresh.",
                               {held.path})
               : localizedText("Baylark cannot read all of its settings: %@ is a link to "
                               "something else. Nothing is removed until it reads whole: mend it, "
                               "or set the link aside in Settings.",
                               {held.path});
  case Prefs::Unusable::unreadable:
    return localizedText("Baylark cannot read its settings in %@ (%@). Nothing is removed until "
                         "it can: mend it, or set it aside in Settings.",
                         {held.path, std::strerror(held.error)});
  case Prefs::Unusable::beingWritten:
    return localizedText("Baylark cannot read all of its settings: another program is writing "
                         "%@. Nothing is removed until it reads whole: let that program finish, "
                         "and Baylark reads it again.",
                         {held.path});
  case Prefs::Unusable::missing:
    return localizedText("Baylark cannot read all of its settings: %@ went missing a moment ago, "
                         "as when a program saves it anew. Nothing is removed until it stands "
                         "again, or for a few seconds if it stays gone.",
                         {held.path});
  // Needs both names: where the settings are expected, and the link on the way there that leads
  // nowhere.
  case Prefs::Unusable::danglingLink:
    return localizedText("Baylark cannot reach its settings in %@: %@ is a link to something no "
                         "longer there, such as a disk not mounted. Nothing is removed until it "
                         "leads to them again: mount what it leads to, or mend the link.",
                         {held.path, held.link});
  }
  return {};
}

// Each count chooses its own singular or plural before the two are joined, so 1 and 3 give "1
// exclusion and 3 other settings". One key for the whole phrase would need a form for every
// combination.
QString AppModel::freshStartCounts(const Prefs::FreshStart &fresh) const {
  const QString exclusions =
      localizedText(countedKey("%lld exclusion", "%lld exclusions", fresh.exclusions),
                    {std::to_string(fresh.exclusions)});
  const QString others =
      localizedText(countedKey("%lld other setting", "%lld other settings", fresh.otherSettings),
                    {std::to_string(fresh.otherSettings)});
  return localizedText("%@ and %@", {exclusions.toStdString(), others.toStdString()});
}

// Settings that are held but complete do not refuse removals. The signal goes out only when the
// answer differs from the last one, so the connections in the constructor may call this as often
// as they like.
void AppModel::learnWhetherRemovalsRun() {
  const auto held = env_.prefs->held();
  const bool refused = held && !held->complete;
  if (refused == removalsRefused_)
    return;
  removalsRefused_ = refused;
  emit removalsRefusedChanged();
}

// Normalizes and sorts the exclusions on the first call and keeps the result until
// followExclusions() drops it. Sorting lets that method compare two lists without minding the
// order in which the settings name the folders. The returned reference does not survive the drop,
// so do not hold it across a change of the settings.
const std::vector<std::string> &AppModel::excludedFolders() const {
  if (!excludedFolders_) {
    std::vector<std::string> folders =
        normalizedExclusions(env_.prefs->exclusions(), env_.user->homeFolder());
    std::sort(folders.begin(), folders.end());
    excludedFolders_ = std::move(folders);
  }
  return *excludedFolders_;
}

void AppModel::followExclusions() {
  // Moves the old list out and leaves the memo empty, so the call to excludedFolders() in the next
  // step reads the settings anew.
  const auto before = std::exchange(excludedFolders_, std::nullopt);
  // If nobody had asked for the list before, there is nothing to compare with, and the work below
  // is done to be sure.
  if (before && *before == excludedFolders())
    return;
  if (!tree_)
    return;
  // The offers are made again without what is excluded now (and with what no longer is).
  setMatches(matches_);
  // Works on a copy and hands it to the setter, so that collectorChanged and the reset of the
  // goal's outcome follow the usual path. Nodes that are no longer current stay in the list:
  // isExcluded() is asked only about current ones.
  std::vector<int> collector = collector_;
  std::erase_if(collector, [this](int node) { return isCurrentNode(node) && isExcluded(node); });
  setCollector(std::move(collector));
}

// Takes all waiting notices and puts them into one toast, because the model holds a single toast
// and a second would replace the first. With no notice waiting, the toast on screen is left alone.
void AppModel::tellOfSettingsNotices() {
  std::vector<QString> parts;
  for (const Prefs::Notice &notice : env_.prefs->takeNotices())
    switch (notice.kind) {
    case Prefs::Notice::Kind::held:
      parts.push_back(heldSettingsText(notice.held));
      break;
    case Prefs::Notice::Kind::unreadableValue:
      parts.push_back(localizedText("The setting %@ holds \u201C%@\u201D, which is not on or off: "
                                    "Baylark uses its default",
                                    {notice.key, notice.value}));
      break;
    case Prefs::Notice::Kind::unsaved:
      // EWOULDBLOCK means that the lock could not be had, so the text names the lock file; for any
      // other error it gives the system's own description.
      parts.push_back(
          notice.error == EWOULDBLOCK
              ? localizedText("The change of %@ was not saved: another program kept Baylark's "
                              "settings locked (%@)",
                              {notice.key, Prefs::filePath() + ".flock"})
              : localizedText("The change of %@ was not saved (%@)",
                              {notice.key, std::strerror(notice.error)}));
      break;
    case Prefs::Notice::Kind::setAside:
      parts.push_back(localizedText("Your settings were set aside as %@: the fresh file holds %@, "
                                    "as read from them or changed since",
                                    {notice.path, freshStartCounts(notice.fresh).toStdString()}));
      break;
    }
  if (!parts.empty())
    showToast(joinedToast(parts), ToastSeverity::partial);
}

// Null before the first model is made and after the current one is destroyed, so callers must
// check it.
QPointer<AppModel> AppModel::current() { return currentModel(); }

TextContext AppModel::textContext() const {
  TextContext context;
  context.languages = env_.user->preferredLanguages();
  context.locale = Bytes::userLocale();
  return context;
}

// Clears what was worked out from earlier state. setTree(), setMatches() and setCells() call it
// before they assign, so that a receiver of their signals cannot be answered from a memo of the
// old values.
void AppModel::forgetMemos() {
  smartGroupsMemo_.clear();
  interactiveCellsMemo_.reset();
}

// Prefers the store's current catalogue and falls back to the bundled one, each in the user's
// languages. With neither there is no catalogue at all, so readers of catalog_ must expect null.
std::shared_ptr<const RuleCatalog> AppModel::loadCatalog() const {
  const std::vector<std::string> languages = env_.user->preferredLanguages();
  if (auto catalog = env_.rules->currentCatalog(languages))
    return std::make_shared<const RuleCatalog>(std::move(*catalog));
  if (auto catalog = env_.rules->bundledCatalog(languages))
    return std::make_shared<const RuleCatalog>(std::move(*catalog));
  return nullptr;
}

// Updates the rules away from the model and applies the result afterwards. The work captures the
// rule store and the user rather than the model, so it can finish even if the model is destroyed
// meanwhile. `done` runs whether or not there was anything new, but not once the model is gone.
void AppModel::refreshRules(std::function<void()> done) {
  auto work = [rules = env_.rules, user = env_.user](const CancelToken &) {
    std::optional<RuleCatalog> catalog;
    // Any outcome other than an update leaves the catalogue empty, and the model then keeps the
    // one it has.
    if (rules->update().kind == RuleFeedStore::UpdateResult::Kind::updated)
      catalog = rules->currentCatalog(user->preferredLanguages());
    return catalog;
  };
  auto apply = [self = QPointer<AppModel>(this),
                done = std::move(done)](std::optional<RuleCatalog> catalog) {
    if (!self)
      return;
    if (catalog)
      self->setCatalog(std::make_shared<const RuleCatalog>(std::move(*catalog)));
    if (done)
      done();
  };
  env_.executor->run(TaskPriority::utility, std::move(work), std::move(apply));
}

// Finds the value of an argument written as "--name=value". The first match wins, and "--zoom="
// gives an empty string, which is not the same as the argument being absent.
std::optional<std::string> AppModel::launchValue(const std::string &name,
                                                 const std::vector<std::string> &arguments) {
  const std::string prefix = "--" + name + "=";
  // Starts at 1, past the program's own name.
  for (size_t i = 1; i < arguments.size(); ++i)
    if (arguments[i].compare(0, prefix.size(), prefix) == 0)
      return arguments[i].substr(prefix.size());
  return std::nullopt;
}

// Makes a path absolute and tidy by its text alone: it does not ask the disk whether the folder
// exists and does not follow links. From "/home/a", "src/../docs/" becomes "/home/a/docs". An
// empty path gives nothing.
std::optional<std::string> AppModel::normalizedScanPath(const std::string &path,
                                                        const std::string &currentFolder) {
  if (path.empty())
    return std::nullopt;
  const std::string absolute = path.front() == '/' ? path : currentFolder + "/" + path;
  std::string normal = std::filesystem::path(absolute).lexically_normal().string();
  // Normalizing keeps a trailing slash, which would make the same folder compare as different. The
  // size check leaves the root "/" whole.
  while (normal.size() > 1 && normal.back() == '/')
    normal.pop_back();
  // Catches a current folder that is itself not absolute, since joining it with the path does not
  // make the result so.
  if (normal.empty() || normal.front() != '/')
    return std::nullopt;
  return normal;
}

void AppModel::show(Screen screen) { setScreen(std::move(screen)); }

// Leaves the present screen alone and only stores the one to open later, unlike show().
void AppModel::showOnceScanned(Screen screen) { setInitialScreen(std::move(screen)); }

void AppModel::searchFor(QString query) { setSearch(std::move(query)); }

// Takes in a new reading of the mounted volumes. If the shown volume is not among them, it keeps
// its last figures and volumeChanged is not sent.
void AppModel::updateVolumes(std::vector<VolumeInfo> mounted) {
  // One reading for every figure: the shown target's volume takes its figures from it too.
  std::optional<VolumeInfo> shown = volume_;
  if (shown)
    for (const VolumeInfo &volume : mounted)
      if (volume.path == shown->path) {
        // The new reading overwrites the whole entry, so the name shown so far is put back
        // afterwards.
        const std::string name = shown->name;
        *shown = volume;
        shown->name = name;
      }
  // Holds both signals until the two fields are written; otherwise a receiver of volumesChanged
  // could still read the old figures of the shown volume.
  ChangeGroup group(*this);
  setVolumes(std::move(mounted));
  // The comparison is made here because setVolume() goes through assignAlways.
  if (shown != volume_)
    setVolume(std::move(shown));
}

void AppModel::readVolumes() { updateVolumes(env_.volumes->mountedVolumes()); }

// Turns the launch arguments into state through the same setters that later changes use. Arguments
// with unknown or unusable values are passed over, leaving the fields as they were.
void AppModel::applyLaunchArguments(const std::vector<std::string> &arguments) {
  const auto hasFlag = [&](const char *flag) {
    // The size check comes first because begin() + 1 is not valid on an empty list.
    return arguments.size() > 1 &&
           std::find(arguments.begin() + 1, arguments.end(), flag) != arguments.end();
  };
  if (hasFlag("--limited"))
    setLimitedMode(true);
  // After "--limited", so that "--welcome" wins.
  if (hasFlag("--welcome")) {
    env_.prefs->setHasSeenWelcome(false);
    setLimitedMode(false);
  }
  if (const auto value = launchValue("scan", arguments)) {
    if (const auto path = normalizedScanPath(*value, env_.user->currentFolder())) {
      // Naming the startup target's own path gives that target itself rather than a plain folder
      // target with the same path.
      const ScanTarget startup = env_.startupTarget();
      setTarget(*path == startup.path ? startup : ScanTarget::folder(*path));
      setHasExplicitTarget(true);
    }
  }
  if (const auto value = launchValue("mode", arguments))
    if (const auto mode = viewModeFromRawValue(*value))
      setViewMode(*mode);
  // Zoom and selection are stored as given, unchecked; without the argument they are set to
  // nothing.
  setInitialZoom(launchValue("zoom", arguments));
  setInitialSelection(launchValue("select", arguments));
  if (const auto value = launchValue("screen", arguments))
    applyScreenOption(*value);
}

void AppModel::applyScreenOption(const std::string &value) {
  // The named screens come before the categories, so "apps" and "system" name screens.
  static const std::vector<std::pair<std::string, Screen::Kind>> waiting = {
      {"reclaim", Screen::Kind::reclaim},   {"system", Screen::Kind::systemData},
      {"projects", Screen::Kind::projects}, {"downloads", Screen::Kind::downloads},
      {"apps", Screen::Kind::apps},         {"history", Screen::Kind::history}};
  // These screens are stored as the initial screen, which leaves the present one in place for now.
  for (const auto &[name, kind] : waiting)
    if (value == name) {
      setInitialScreen(Screen(kind));
      return;
    }
  // These two are shown at once instead of being kept for later.
  if (value == "trends" || value == "cloud") {
    setScreen(Screen(value == "trends" ? Screen::Kind::trends : Screen::Kind::cloud));
    return;
  }
  // What is left may be the raw name of a storage category; any other word changes nothing.
  if (const auto category = storageCategoryFromRawValue(value))
    setInitialScreen(Screen::smart(*category));
}

void AppModel::setPhase(Phase value) {
  assignOnChange(phase_, std::move(value), &AppModel::phaseChanged);
}

void AppModel::setTarget(ScanTarget value) {
  assignOnChange(target_, std::move(value), &AppModel::targetChanged);
}

void AppModel::setHasExplicitTarget(bool value) {
  assignOnChange(hasExplicitTarget_, std::move(value), &AppModel::hasExplicitTargetChanged);
}

// Sends a signal at once, or keeps it while a group is open. A kept signal is listed once, at the
// place where it was first raised: volumes, volume, volumes again leaves two signals in the order
// volumes, volume.
void AppModel::notify(ChangeSignal signal) {
  if (grouping_ == 0) {
    emit(this->*signal)();
    return;
  }
  if (std::find(heldSignals_.begin(), heldSignals_.end(), signal) == heldSignals_.end())
    heldSignals_.push_back(signal);
}

// Groups may nest: with two open, the end of the inner one lowers the count to 1 and sends
// nothing, and the end of the outer one sends everything held.
AppModel::ChangeGroup::~ChangeGroup() {
  if (--model_.grouping_ > 0)
    return;
  // A receiver may set fields again: those signals go out as usual, after these.
  const std::vector<ChangeSignal> held = std::exchange(model_.heldSignals_, {});
  for (const ChangeSignal signal : held)
    emit(model_.*signal)();
}

void AppModel::setTree(std::shared_ptr<ScanTree> value) {
  forgetMemos();
  assignAlways(tree_, std::move(value), &AppModel::treeChanged);
}

void AppModel::setCategorizer(std::shared_ptr<Categorizer> value) {
  assignAlways(categorizer_, std::move(value), &AppModel::categorizerChanged);
}

// Also called with the present matches by followExclusions(), where the contents are the same but
// the offers must be made again; the signal therefore must not depend on a difference.
void AppModel::setMatches(std::vector<RuleMatch> value) {
  forgetMemos();
  assignAlways(matches_, std::move(value), &AppModel::matchesChanged);
}

void AppModel::setCategoryTotals(CategoryTotals value) {
  assignAlways(categoryTotals_, std::move(value), &AppModel::categoryTotalsChanged);
}

void AppModel::setFocusTotals(CategoryTotals value) {
  assignAlways(focusTotals_, std::move(value), &AppModel::focusTotalsChanged);
}

void AppModel::setFocusTotalsTask(std::optional<TaskHandle> value) {
  assignOnChange(focusTotalsTask_, std::move(value), &AppModel::focusTotalsTaskChanged);
}

void AppModel::setVolume(std::optional<VolumeInfo> value) {
  assignAlways(volume_, std::move(value), &AppModel::volumeChanged);
}

void AppModel::setVolumes(std::vector<VolumeInfo> value) {
  assignAlways(volumes_, std::move(value), &AppModel::volumesChanged);
}

void AppModel::setScanner(std::shared_ptr<ScanJob> value) {
  assignAlways(scanner_, std::move(value), &AppModel::scannerChanged);
}

void AppModel::setIsRefreshing(bool value) {
  assignOnChange(isRefreshing_, std::move(value), &AppModel::isRefreshingChanged);
}

void AppModel::setRemovedDuringScan(std::vector<std::string> value) {
  assignOnChange(removedDuringScan_, std::move(value), &AppModel::removedDuringScanChanged);
}

void AppModel::setTotalsGeneration(int value) {
  assignOnChange(totalsGeneration_, std::move(value), &AppModel::totalsGenerationChanged);
}

void AppModel::setScreen(Screen value) {
  assignOnChange(screen_, std::move(value), &AppModel::screenChanged);
}

void AppModel::setInitialScreen(Screen value) {
  assignOnChange(initialScreen_, std::move(value), &AppModel::initialScreenChanged);
}

void AppModel::setInitialZoom(std::optional<std::string> value) {
  assignOnChange(initialZoom_, std::move(value), &AppModel::initialZoomChanged);
}

void AppModel::setInitialSelection(std::optional<std::string> value) {
  assignOnChange(initialSelection_, std::move(value), &AppModel::initialSelectionChanged);
}

void AppModel::setViewMode(ViewMode value) {
  assignOnChange(viewMode_, std::move(value), &AppModel::viewModeChanged);
}

void AppModel::setFocus(int value) {
  assignOnChange(focus_, std::move(value), &AppModel::focusChanged);
}

void AppModel::setSelection(std::optional<int> value) {
  assignOnChange(selection_, std::move(value), &AppModel::selectionChanged);
}

void AppModel::setHover(std::optional<int> value) {
  assignOnChange(hover_, std::move(value), &AppModel::hoverChanged);
}

// Returns early on the same text, as the search below would otherwise run again for nothing. The
// assignment has to come before runSearch(), which takes no argument and so depends on the stored
// text.
void AppModel::setSearch(QString value) {
  if (search_ == value)
    return;
  assignOnChange(search_, std::move(value), &AppModel::searchChanged);
  runSearch();
}

void AppModel::setSearchResults(std::vector<int> value) {
  assignOnChange(searchResults_, std::move(value), &AppModel::searchResultsChanged);
}

void AppModel::setSearchTask(std::optional<TaskHandle> value) {
  assignOnChange(searchTask_, std::move(value), &AppModel::searchTaskChanged);
}

void AppModel::setQuickLookURL(std::optional<QUrl> value) {
  assignOnChange(quickLookURL_, std::move(value), &AppModel::quickLookURLChanged);
}

void AppModel::setCells(std::vector<TreemapCell> value) {
  forgetMemos();
  assignOnChange(cells_, std::move(value), &AppModel::cellsChanged);
}

// A new layout that is to be animated also starts the countdown that ends the animation. The early
// return keeps a repeated number from starting another one.
void AppModel::setLayoutGeneration(int value) {
  if (value == layoutGeneration_)
    return;
  assignOnChange(layoutGeneration_, std::move(value), &AppModel::layoutGenerationChanged);
  if (!animateNextLayout_)
    return;
  const QPointer<AppModel> self(this);
  // The flag stays up for layoutAnimationHold after the change and is then lowered from the event
  // loop, so later layouts appear without animation unless it is raised again.
  env_.executor->postAfter(layoutAnimationHold, [self] {
    if (self)
      self->setAnimateNextLayout(false);
  });
}

void AppModel::setAnimateNextLayout(bool value) {
  assignOnChange(animateNextLayout_, std::move(value), &AppModel::animateNextLayoutChanged);
}

void AppModel::setZoomOrigin(std::optional<QRectF> value) {
  assignOnChange(zoomOrigin_, std::move(value), &AppModel::zoomOriginChanged);
}

void AppModel::setMapSize(QSizeF value) {
  assignOnChange(mapSize_, std::move(value), &AppModel::mapSizeChanged);
}

// A change of the collected items makes the goal's outcome out of date, so it is dropped, before
// receivers of collectorChanged can read it. It stays if the list is the same or if
// collectorChangeIsLively_ is set around the call.
void AppModel::setCollector(std::vector<int> value) {
  if (!collectorChangeIsLively_ && value != collector_)
    goalOutcome_.reset();
  assignOnChange(collector_, std::move(value), &AppModel::collectorChanged);
}

void AppModel::setIsRemoving(bool value) {
  assignOnChange(isRemoving_, std::move(value), &AppModel::isRemovingChanged);
}

void AppModel::setFlights(std::vector<Flight> value) {
  assignOnChange(flights_, std::move(value), &AppModel::flightsChanged);
}

void AppModel::setMapGlobalFrame(QRectF value) {
  assignOnChange(mapGlobalFrame_, std::move(value), &AppModel::mapGlobalFrameChanged);
}

void AppModel::setCollectorGlobalFrame(std::optional<QRectF> value) {
  assignOnChange(collectorGlobalFrame_, std::move(value), &AppModel::collectorGlobalFrameChanged);
}

void AppModel::setLastBatch(std::optional<OperationJournal::Batch> value) {
  assignAlways(lastBatch_, std::move(value), &AppModel::lastBatchChanged);
}

void AppModel::setShowReview(bool value) {
  assignOnChange(showReview_, std::move(value), &AppModel::showReviewChanged);
}

void AppModel::setToast(std::optional<Toast> value) {
  assignOnChange(toast_, std::move(value), &AppModel::toastChanged);
}

std::optional<QString> AppModel::toastText() const {
  return toast_ ? std::optional(toast_->text) : std::nullopt;
}

// Without a toast this answers success, so toastText() is what tells whether there is one at all.
ToastSeverity AppModel::toastSeverity() const {
  return toast_ ? toast_->severity : ToastSeverity::success;
}

// Swaps the shared pointer and leaves the old catalogue untouched: work that still holds it goes
// on reading a complete, constant one.
void AppModel::setCatalog(std::shared_ptr<const RuleCatalog> value) {
  assignAlways(catalog_, std::move(value), &AppModel::catalogChanged);
}

void AppModel::setDownloadFindings(std::vector<DownloadsHygiene::Finding> value) {
  assignAlways(downloadFindings_, std::move(value), &AppModel::downloadFindingsChanged);
}

void AppModel::setCloudRoots(std::vector<CloudRoot> value) {
  assignOnChange(cloudRoots_, std::move(value), &AppModel::cloudRootsChanged);
}

void AppModel::setCloudScans(CloudScans value) {
  assignAlways(cloudScans_, std::move(value), &AppModel::cloudScansChanged);
}

void AppModel::setCloudScanning(bool value) {
  assignOnChange(cloudScanning_, std::move(value), &AppModel::cloudScanningChanged);
}

void AppModel::setCloudEvicting(PathSet value) {
  assignOnChange(cloudEvicting_, std::move(value), &AppModel::cloudEvictingChanged);
}

void AppModel::setGhostReport(std::optional<GhostReport> value) {
  assignOnChange(ghostReport_, std::move(value), &AppModel::ghostReportChanged);
}

void AppModel::setQuittingHolders(ProcessSet value) {
  assignOnChange(quittingHolders_, std::move(value), &AppModel::quittingHoldersChanged);
}

void AppModel::setPendingGoal(std::optional<uint64_t> value) {
  assignOnChange(pendingGoal_, std::move(value), &AppModel::pendingGoalChanged);
}

void AppModel::setInstalledApps(std::vector<InstalledApp> value) {
  assignOnChange(installedApps_, std::move(value), &AppModel::installedAppsChanged);
}

void AppModel::setAppsLoading(bool value) {
  assignOnChange(appsLoading_, std::move(value), &AppModel::appsLoadingChanged);
}

void AppModel::setAppsLoaded(bool value) {
  assignOnChange(appsLoaded_, std::move(value), &AppModel::appsLoadedChanged);
}

void AppModel::setAppLeftovers(AppLeftovers value) {
  assignOnChange(appLeftovers_, std::move(value), &AppModel::appLeftoversChanged);
}

void AppModel::setUninstalling(PathSet value) {
  assignOnChange(uninstalling_, std::move(value), &AppModel::uninstallingChanged);
}

void AppModel::setProjects(std::vector<DevProject> value) {
  assignAlways(projects_, std::move(value), &AppModel::projectsChanged);
}

void AppModel::setHibernatedProjects(std::vector<DevProject> value) {
  assignAlways(hibernatedProjects_, std::move(value), &AppModel::hibernatedProjectsChanged);
}

// Follows the journal's own number, after it is announced and after file work ends. Work that left
// the number alone therefore sends no signal.
void AppModel::setJournalGeneration(int value) {
  assignOnChange(journalGeneration_, std::move(value), &AppModel::journalGenerationChanged);
}

void AppModel::setRestoringBatches(BatchSet value) {
  assignOnChange(restoringBatches_, std::move(value), &AppModel::restoringBatchesChanged);
}

void AppModel::setBusyProjects(PathSet value) {
  assignOnChange(busyProjects_, std::move(value), &AppModel::busyProjectsChanged);
}

void AppModel::setReconciliation(std::optional<Reconciliation> value) {
  assignAlways(reconciliation_, std::move(value), &AppModel::reconciliationChanged);
}

void AppModel::setReconciliationError(std::optional<QString> value) {
  assignOnChange(reconciliationError_, std::move(value), &AppModel::reconciliationErrorChanged);
}

void AppModel::setPendingTrash(std::optional<int> value) {
  assignOnChange(pendingTrash_, std::move(value), &AppModel::pendingTrashChanged);
}

void AppModel::setHasFullDiskAccess(bool value) {
  assignOnChange(hasFullDiskAccess_, std::move(value), &AppModel::hasFullDiskAccessChanged);
}

// Set by "--limited" and taken back by "--welcome" when both are given at launch.
void AppModel::setLimitedMode(bool value) {
  assignOnChange(limitedMode_, std::move(value), &AppModel::limitedModeChanged);
}

void AppModel::setFocusTotalsNode(int value) {
  assignOnChange(focusTotalsNode_, std::move(value), &AppModel::focusTotalsNodeChanged);
}

} // namespace baylark
