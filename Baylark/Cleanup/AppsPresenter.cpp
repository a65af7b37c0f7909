/*
 * Turns the app model's lists and the screen's own choices into the values and rows that QML
 * shows, and passes the user's actions on to the model. A change to state_ is followed by rebuild,
 * which recomputes the stored rows, content and confirmation, emits changed and then refreshes the
 * two list models. The model's signals lead to the same rebuild. Panel texts, totals and leftover
 * rows are not stored: they are worked out from the model when read, and depend on the expanded
 * app still being listed.
 */
#include "AppsPresenter.h"
#include "Kit/QtText.h"

#include <algorithm>

namespace baylark {
namespace {

// The looking state leaves the switch, so it shares its result with a value outside the enum: the
// panel falls back to Looking.
AppsPresenter::Panel panelOf(PanelState state) {
  switch (state) {
  case PanelState::anotherCopy:
    return AppsPresenter::Panel::AnotherCopy;
  case PanelState::empty:
    return AppsPresenter::Panel::Empty;
  case PanelState::list:
    return AppsPresenter::Panel::Leftovers;
  case PanelState::looking:
    break;
  }
  return AppsPresenter::Panel::Looking;
}

AppsPresenter::Content contentOf(AppsContent::Kind kind) {
  switch (kind) {
  case AppsContent::Kind::unavailable:
    return AppsPresenter::Content::Unavailable;
  case AppsContent::Kind::list:
    return AppsPresenter::Content::Apps;
  case AppsContent::Kind::loading:
    break;
  }
  return AppsPresenter::Content::Loading;
}

} // namespace

// The snapshot of running apps gets the executor's now() as its clock, while the figures use
// wallClock(). The two row models hold no source data of their own: they call back into appRows()
// and leftoverRows(), whose map keys must match the role names listed here.
AppsPresenter::AppsPresenter(AppModel &model, QObject *parent)
    : QObject(parent), model_(&model),
      running_(model.env().runningApps,
               [executor = model.env().executor] { return executor->now(); }),
      appRows_({"path", "name", "version", "appStore", "running", "leftBehind", "lastUse", "size",
                "sizeKnown", "expanded", "accessibleLabel", "accessibleHint", "iconSource"},
               "path", [this] { return appRows(); }),
      leftoverRows_({"path", "kind", "shownPath", "size", "checked", "enabled", "review"}, "path",
                    [this] { return leftoverRows(); }) {
  for (auto signal : {&AppModel::installedAppsChanged, &AppModel::appsLoadingChanged,
                      &AppModel::appsLoadedChanged, &AppModel::appLeftoversChanged,
                      &AppModel::uninstallingChanged})
    connect(model_, signal, this, &AppsPresenter::rebuild);
  // Connected after rebuild on the same signal, so with direct connections the figures are
  // recomputed first and the missing entry is requested afterwards.
  connect(model_, &AppModel::appLeftoversChanged, this, &AppsPresenter::askAgainForLeftovers);
  rebuild();
}

TextContext AppsPresenter::text() const { return model_ ? model_->textContext() : TextContext(); }

double AppsPresenter::now() const { return model_ ? model_->env().executor->wallClock() : 0; }

// The pointer leads into the model's own vector, so it holds only until that list changes. Code
// that calls the model or emits in between must take a copy first, as toggle does.
const InstalledApp *AppsPresenter::listed(const std::string &path) const {
  if (!model_)
    return nullptr;
  const auto &apps = model_->installedApps();
  const auto found = std::find_if(apps.begin(), apps.end(),
                                  [&](const InstalledApp &app) { return app.url == path; });
  return found == apps.end() ? nullptr : &*found;
}

// The expanded path can outlast its app, for instance when a reload drops it from the list. This
// then gives null, although expandedPath() still returns the path. A non-null result also proves
// that model_ is set, which the panel methods rely on.
const InstalledApp *AppsPresenter::expandedApp() const {
  return state_.expanded ? listed(*state_.expanded) : nullptr;
}

void AppsPresenter::rebuild() {
  if (!model_)
    return;
  const std::vector<InstalledApp> &apps = model_->installedApps();
  const TextContext words = text();
  // Read once, so that the filter and the row texts of one rebuild work from the same moment.
  const double wallClock = now();
  const LeftoverTable &leftovers = model_->appLeftovers();
  const std::vector<size_t> visible = visibleApps(apps, state_, wallClock, leftovers);
  rows_ = baylark::appRows(
      apps, visible, state_, [&](const InstalledApp &app) { return running_.isRunning(app, apps); },
      wallClock, words, leftovers);
  rowEntries_.clear();
  // Filled in the order of visible, because appRows() pairs rows_ and rowEntries_ by index; a
  // different order would give rows the wrong icons.
  for (const size_t i : visible)
    rowEntries_.push_back(apps[i].desktopEntry);
  // A reload counts as not loaded here, even if an earlier load has finished.
  content_ = appsContent(apps, visible.size(), model_->appsLoaded() && !model_->appsLoading(),
                         state_.unusedOnly, words);
  // The confirmation's wording follows the leftovers switched on meanwhile.
  if (state_.confirming) {
    const UninstallConfirmation asked = baylark::confirmation(
        *state_.confirming,
        plannedLeftovers(*state_.confirming, leftovers, state_.excluded, state_.included).size(),
        running_.isRunning(*state_.confirming, apps), words);
    confirmation_ = {true, q(asked.title), q(asked.message), q(asked.confirmLabel)};
  } else {
    confirmation_ = {};
  }
  // Emitted only after the stored figures are complete, since handlers read them back through the
  // getters at once.
  emit changed();
  appRows_.refresh();
  leftoverRows_.refresh();
}

void AppsPresenter::askAgainForLeftovers() {
  const InstalledApp *app = expandedApp();
  // The check for an existing entry ends the cycle: this runs on each change of the leftovers
  // table, and without it every answer would set off another load.
  if (model_ && app && !model_->appLeftovers().count(app->url))
    model_->loadLeftovers(*app);
}

bool AppsPresenter::loading() const { return model_ && model_->appsLoading(); }

void AppsPresenter::setQuery(const QString &query) {
  if (query.toStdString() == state_.query)
    return;
  state_.query = query.toStdString();
  rebuild();
}

int AppsPresenter::sort() const {
  const auto &sorts = allAppsSorts();
  return int(std::find(sorts.begin(), sorts.end(), state_.sort) - sorts.begin());
}

void AppsPresenter::setSort(int sort) {
  const auto &sorts = allAppsSorts();
  // A position outside the list is ignored, so -1 or the list's length changes nothing. An
  // unchanged order is dropped too, which spares a rebuild.
  if (sort < 0 || sort >= int(sorts.size()) || sorts[size_t(sort)] == state_.sort)
    return;
  state_.sort = sorts[size_t(sort)];
  rebuild();
}

// Follows the order of allAppsSorts(), so a label's index is the number that sort() returns and
// setSort() takes.
QStringList AppsPresenter::sortLabels() const {
  QStringList labels;
  for (const AppsSort sort : allAppsSorts())
    labels.append(q(sortLabel(sort, text())));
  return labels;
}

void AppsPresenter::setUnusedOnly(bool on) {
  if (on == state_.unusedOnly)
    return;
  state_.unusedOnly = on;
  rebuild();
}

QString AppsPresenter::countsText() const {
  if (!model_)
    return {};
  return q(baylark::countsText(model_->installedApps(), model_->appLeftovers(), state_, text())
               .value_or(""));
}

QString AppsPresenter::footerText() const {
  return model_ ? q(baylark::footerText(model_->installedApps(), text()).value_or("")) : QString();
}

AppsPresenter::Content AppsPresenter::content() const { return contentOf(content_.kind); }

Placeholder AppsPresenter::placeholder() const {
  return {QStringLiteral("shippingbox"), q(content_.title), q(content_.description)};
}

QString AppsPresenter::expandedPath() const { return q(state_.expanded.value_or("")); }

AppsPresenter::Panel AppsPresenter::panelState() const {
  const InstalledApp *app = expandedApp();
  if (!app)
    return Panel::Looking;
  // The model is asked about another copy only once the table has an entry for the app; until then
  // the argument is false.
  return panelOf(
      baylark::panelState(*app, model_->appLeftovers(),
                          model_->appLeftovers().count(app->url) && model_->hasAnotherCopy(*app)));
}

QString AppsPresenter::panelText() const {
  const InstalledApp *app = expandedApp();
  if (!app)
    return {};
  switch (panelState()) {
  case Panel::Looking:
    return q(lookingText(*app, text()));
  case Panel::AnotherCopy:
    return q(anotherCopyText(text()));
  case Panel::Empty:
    return q(nothingLeftText(*app, text()));
  case Panel::Leftovers:
    break;
  }
  return {};
}

QString AppsPresenter::uninstallLabel() const {
  const InstalledApp *app = expandedApp();
  return app ? q(baylark::uninstallLabel(*app, text())) : q(text().text("Uninstall"));
}

// Adds up the app and the leftovers chosen by plannedLeftovers, the same selection that
// confirmUninstall hands to the model, so the switches affect both alike.
QString AppsPresenter::totalText() const {
  const InstalledApp *app = expandedApp();
  if (!app)
    return {};
  return q(
      baylark::totalText(plannedBytes(*app, plannedLeftovers(*app, model_->appLeftovers(),
                                                             state_.excluded, state_.included)),
                         text()));
}

QString AppsPresenter::reviewNote() const {
  const InstalledApp *app = expandedApp();
  if (!app || panelState() != Panel::Leftovers)
    return {};
  // at() throws for a missing key, so this line depends on the Leftovers state being reported only
  // when the table has an entry. leftoverRows() depends on the same rule when it dereferences its
  // iterator.
  return q(baylark::reviewNote(*app, model_->appLeftovers().at(app->url), text()));
}

bool AppsPresenter::panelUninstalling() const {
  // Looks at the expanded path alone. Since confirmUninstall collapses the row, it has to be
  // expanded again before its panel shows the uninstall running.
  return model_ && state_.expanded && model_->uninstalling().count(*state_.expanded);
}

// Reads what the last rebuild stored and does not consult the model, unlike leftoverRows(), which
// computes its rows on each call.
QVariantList AppsPresenter::appRows() const {
  QVariantList list;
  for (size_t i = 0; i < rows_.size(); ++i) {
    const AppRow &row = rows_[i];
    list.append(QVariantMap{{"path", q(row.path)},
                            {"name", q(row.name)},
                            {"version", q(row.version)},
                            {"appStore", row.appStore},
                            {"running", row.running},
                            {"leftBehind", row.leftBehind},
                            {"lastUse", q(row.lastUse)},
                            {"size", q(row.size)},
                            {"sizeKnown", row.sizeKnown},
                            {"expanded", row.expanded},
                            {"accessibleLabel", q(row.accessibleLabel)},
                            {"accessibleHint", q(row.accessibleHint)},
                            {"iconSource", icons_.source(rowEntries_[i])}});
  }
  return list;
}

QVariantList AppsPresenter::leftoverRows() const {
  QVariantList list;
  const InstalledApp *app = expandedApp();
  if (!app || panelState() != Panel::Leftovers)
    return list;
  const auto entry = model_->appLeftovers().find(app->url);
  for (const LeftoverRow &row :
       baylark::leftoverRows(entry->second, state_.excluded, model_->env().user->homeFolder(),
                             text(), state_.included))
    list.append(QVariantMap{{"path", q(row.path)},
                            {"kind", q(row.kind)},
                            {"shownPath", q(row.shownPath)},
                            {"size", q(row.size)},
                            {"checked", row.checked},
                            {"enabled", row.enabled},
                            {"review", row.review}});
  return list;
}

void AppsPresenter::appeared() {
  if (model_)
    model_->loadApps(false);
}

void AppsPresenter::refresh() {
  if (model_ && !model_->appsLoading())
    model_->loadApps(true);
}

void AppsPresenter::toggle(const QString &path) {
  const std::string key = path.toStdString();
  if (state_.expanded == key) {
    state_.expanded.reset();
    rebuild();
    return;
  }
  const InstalledApp *app = listed(key);
  if (!app)
    return;
  state_.expanded = key;
  const InstalledApp asked = *app; // the model may replace its list while asked
  // Rebuilding before the request opens the panel at once, without waiting for the leftovers to
  // arrive.
  rebuild();
  if (model_)
    model_->loadLeftovers(asked);
}

// Each set holds only the exceptions to a default: excluded for ordinary entries, included for
// those listed for review. The choices are keyed by path and stay in state_ when the row
// collapses.
void AppsPresenter::setLeftoverOn(const QString &path, bool on) {
  const std::string key = path.toStdString();
  // An entry listed for review is off until switched on; every other one on until switched off.
  bool review = false;
  if (const InstalledApp *app = expandedApp())
    if (const auto entry = model_->appLeftovers().find(app->url);
        entry != model_->appLeftovers().end())
      review =
          std::any_of(entry->second.begin(), entry->second.end(), [&](const Leftover &leftover) {
            return leftover.path == key && leftover.forReview;
          });
  std::set<std::string> &switched = review ? state_.included : state_.excluded;
  const bool listed = switched.count(key) > 0;
  // Tells whether the entry already stands as asked. An ordinary path missing from excluded is on,
  // so on = true returns here and on = false goes on to insert it; a review path missing from
  // included is off, so the reverse holds.
  if (on == (review ? listed : !listed))
    return;
  // Past the check above the request is always the opposite of the present state, so flipping the
  // membership is right for either set.
  if (listed)
    switched.erase(key);
  else
    switched.insert(key);
  rebuild();
}

void AppsPresenter::requestUninstall(const QString &path) {
  const InstalledApp *app = listed(path.toStdString());
  if (!app || app->isProtected)
    return;
  // A copy, so the question keeps its app even if the model replaces its list while the user
  // decides.
  state_.confirming = *app;
  // Whether it runs is asked when the question is put.
  running_.invalidate();
  // Comes after the invalidation because this rebuild calls isRunning for both the rows and the
  // question's wording.
  rebuild();
}

void AppsPresenter::confirmUninstall() {
  if (!state_.confirming || !model_)
    return;
  const InstalledApp app = *state_.confirming;
  // Worked out before the state is reset and passed on by value, so later changes to the table or
  // the switches don't alter what was confirmed.
  const std::vector<Leftover> planned =
      plannedLeftovers(app, model_->appLeftovers(), state_.excluded, state_.included);
  state_.expanded.reset();
  state_.confirming.reset();
  // The question is closed before the model starts, so a rebuild set off by uninstallingChanged
  // finds nothing waiting.
  rebuild();
  model_->uninstallApp(app, planned);
}

void AppsPresenter::cancelUninstall() {
  // Confirming has already cleared the question, so a close that follows it ends here without
  // another rebuild.
  if (!state_.confirming)
    return;
  state_.confirming.reset();
  rebuild();
}

void AppsPresenter::reveal(const QString &path) {
  const InstalledApp *app = listed(path.toStdString());
  // The file viewer callback is optional; where it isn't set, or the path is no longer listed,
  // nothing happens.
  if (app && model_ && model_->env().desktop.revealInFileViewer)
    model_->env().desktop.revealInFileViewer(app->url);
}

} // namespace baylark
