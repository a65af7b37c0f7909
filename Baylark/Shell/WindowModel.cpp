/*
 * Turns the model's state into values the window binds to and passes the window's actions back to
 * the model. The model's signals drive two steps: refresh() recomputes the toolbar, confirmation,
 * preview, command states and toast severity, then emits changed, while refreshSidebar() rebuilds
 * the rows and publishes them only when they differ. Some getters return these stored results;
 * others, such as the route and the toast's text, read the model when called. Sidebar choices come
 * back as positions and are looked up in the sections last built. Trash and sidebar actions change
 * no stored value themselves; that waits for the model's next signal.
 */
#include "WindowModel.h"

#include <QMetaEnum>
#include <QVariantMap>

#include "Bytes.h"
#include "Updates.h"

namespace baylark::shell {

namespace {

// fromRgbF takes channels from 0 to 1, so the palette's values must lie in that range.
QColor qcolor(const Rgb &c) { return QColor::fromRgbF(c.r, c.g, c.b); }

// These names reach the QML as a row's kind and also begin its key, so renaming one changes both.
QString rowKind(SidebarRow::Kind kind) {
  switch (kind) {
  case SidebarRow::Kind::overview:
    return QStringLiteral("overview");
  case SidebarRow::Kind::navigation:
    return QStringLiteral("navigation");
  case SidebarRow::Kind::location:
    return QStringLiteral("location");
  case SidebarRow::Kind::chooseFolder:
    return QStringLiteral("chooseFolder");
  }
  return {};
}

} // namespace

// Members are built in the order the header declares them, whatever the order here: model_ must
// stay ahead of switches_, whose text context reads it, and switches_ ahead of trends_, which
// receives it.
WindowModel::WindowModel(AppModel &model, const ShellServices &services, std::string locale,
                         QObject *parent)
    : QObject(parent), model_(&model), updates_(&services.updates),
      switches_(
          model.env().prefs,
          [monitor = QPointer<StorageMonitor>(&services.monitor)] {
            // Asked for at each call through a guarded pointer, so the switches get null once the
            // monitor is destroyed.
            return monitor ? monitor->notificationCenter() : nullptr;
          },
          services.login, [this] { return model_ ? model_->textContext() : TextContext(); }),
      explore_(model), collector_(model), ghost_(model),
      home_(model, services.monitor, services.clock), onboarding_(model), history_(model),
      category_(model), systemData_(model), trends_(model, services.monitor, switches_),
      apps_(model), search_(model), downloads_(model), projects_(model), cloud_(model),
      locale_(std::move(locale)), expiry_(model, toastLifetime) {
  const auto state = [this] { refresh(); };
  // The loop takes member pointers of a single type, so a signal with parameters needs a connect
  // of its own.
  for (auto signal :
       {&AppModel::phaseChanged, &AppModel::screenChanged, &AppModel::searchChanged,
        &AppModel::pendingTrashChanged, &AppModel::toastChanged, &AppModel::lastBatchChanged,
        &AppModel::selectionChanged, &AppModel::viewModeChanged, &AppModel::treeChanged,
        &AppModel::targetChanged, &AppModel::categorizerChanged, &AppModel::quickLookURLChanged,
        &AppModel::removalsUnderWayChanged})
    connect(&model, signal, this, state);
  // Phase, screen, target and tree changes are in both lists because they affect the rows as well
  // as the stored figures.
  const auto sidebar = [this] { refreshSidebar(); };
  for (auto signal :
       {&AppModel::phaseChanged, &AppModel::screenChanged, &AppModel::targetChanged,
        &AppModel::treeChanged, &AppModel::volumesChanged, &AppModel::categoryTotalsChanged,
        &AppModel::downloadFindingsChanged, &AppModel::installedAppsChanged,
        &AppModel::appLeftoversChanged, &AppModel::projectsChanged, &AppModel::matchesChanged})
    connect(&model, signal, this, sidebar);
  connect(updates_, &Updates::canCheckChanged, this, &WindowModel::updatesChanged);
  connect(&collector_, &CollectorPresenter::settingsRequested, this, [this] { openSettings(); });
  connect(&projects_, &ProjectsPresenter::settingsRequested, this, [this] { openSettings(); });
  // The model may have reached its present state before the connections above existed, so both
  // steps run once here.
  refresh();
  refreshSidebar();
}

QString WindowModel::route() const {
  return QString::fromUtf8(
      routeName(shell::route(model_->phase(), model_->screen(), model_->search().isEmpty())));
}

// The category tells apart two smart views, which share a route and a screen kind; without it,
// moving between them would leave the key unchanged.
QString WindowModel::screenKey() const {
  const Screen &screen = model_->screen();
  QString key = QString::number(int(screen.kind));
  if (screen.kind == Screen::Kind::smart)
    key += QLatin1Char(':') + screen.categoryName();
  return route() + QLatin1Char('/') + key;
}

bool WindowModel::screenTransition() const {
  return entersWithScreenTransition(
      shell::route(model_->phase(), model_->screen(), model_->search().isEmpty()));
}

bool WindowModel::onboarding() const { return isOnboarding(model_->phase()); }

bool WindowModel::ready() const { return model_->phase().kind() == Phase::Kind::ready; }

QString WindowModel::phase() const {
  // The case's own name.
  return QString::fromLatin1(
      QMetaEnum::fromType<Phase::Kind>().valueToKey(int(model_->phase().kind())));
}

QString WindowModel::failureMessage() const { return model_->phase().message(); }

int WindowModel::viewMode() const { return int(model_->viewMode()); }

// The mode is an index into the presenter's list; a number outside it counts as unavailable.
bool WindowModel::viewModeAvailable(int mode) const {
  const QVariantList modes = ExplorePresenter::viewModes();
  return mode >= 0 && mode < modes.size() && modes[mode].toMap().value("enabled").toBool();
}

// The same number indexes allViewModeCases, so that array and the presenter's list must keep the
// same order. The check also stops negative numbers before the array is read.
void WindowModel::setViewMode(int mode) {
  if (!viewModeAvailable(mode))
    return;
  model_->showAs(allViewModeCases[mode]);
  // Choosing a presentation, even the one shown, gives the map its keys back.
  explore_.requestMapKeys();
}

bool WindowModel::hasToast() const { return model_->toast().has_value(); }

QString WindowModel::toastText() const { return model_->toastText().value_or(QString()); }

// Uses the stored severity rather than the live toast, so there is an answer even with no toast:
// success before the first one, the latest severity afterwards.
QString WindowModel::toastSymbol() const {
  return QString::fromStdString(toastLook(toastSeverity_).symbol);
}

QColor WindowModel::toastColor() const { return qcolor(toastLook(toastSeverity_).color); }

// Depends on the last batch alone, not on whether a toast is showing.
bool WindowModel::showUndo() const { return model_->lastBatch().has_value(); }

QString WindowModel::targetName() const { return model_->target().nameText(); }

namespace {
std::optional<Route> routeNamed(const QString &name) {
  // Walks the enum's consecutive values, so Route::search must stay last; a route added after it
  // would not be found by name.
  for (int i = 0; i <= int(Route::search); ++i)
    if (name == QString::fromUtf8(routeName(Route(i))))
      return Route(i);
  return std::nullopt;
}
} // namespace

QString WindowModel::screenTitle(const QString &route) const {
  const auto known = routeNamed(route);
  return known ? routeTitle(*known, model_->screen()) : QString();
}

QString WindowModel::screenSymbol(const QString &route) const {
  const auto known = routeNamed(route);
  // An unknown name gets the home symbol, whereas screenTitle() gives it an empty title.
  return QString::fromStdString(routeSymbol(known.value_or(Route::home)));
}

void WindowModel::mainWindowAppeared() {
  if (!model_->tree() && model_->phase().kind() == Phase::Kind::idle)
    model_->start();
}

// Takes each section's row count off the position until the rest falls inside a section. With
// sections of 1 and 4 rows, position 3 becomes 2 after the first and picks row 2 of the second. A
// negative position or one past the end picks nothing.
void WindowModel::activateSidebarPosition(int position) {
  for (int section = 0; section < int(sections_.size()); ++section) {
    const int rows = int(sections_[section].rows.size());
    if (position >= 0 && position < rows)
      return activateSidebarRow(section, position);
    position -= rows;
  }
}

void WindowModel::activateSidebarRow(int section, int row) {
  if (section < 0 || section >= int(sections_.size()))
    return;
  const auto &rows = sections_[section].rows;
  if (row < 0 || row >= int(rows.size()))
    return;
  const SidebarRow &chosen = rows[row];
  switch (chosen.kind) {
  case SidebarRow::Kind::overview:
    model_->cancelScan();
    return;
  case SidebarRow::Kind::navigation:
    if (chosen.screen)
      model_->show(*chosen.screen);
    return;
  case SidebarRow::Kind::location:
    // Scans with the flag false, unlike rescan(), which passes true for the current target.
    if (chosen.target)
      model_->scan(*chosen.target, false);
    return;
  case SidebarRow::Kind::chooseFolder:
    model_->chooseFolderAndScan();
    return;
  }
}

void WindowModel::chooseFolderAndScan() { model_->chooseFolderAndScan(); }

// The property is declared CONSTANT, so bindings don't follow later changes: the controller has to
// be in place before the QML reads this.
bool WindowModel::updatesShown() const { return updates_ && updates_->hasController(); }

bool WindowModel::canCheckForUpdates() const {
  return updates_ && updates_->hasController() && updates_->canCheck();
}

// Checks again at the call, since a menu item may still look enabled after the state has changed.
void WindowModel::checkForUpdates() {
  if (canCheckForUpdates())
    updates_->checkForUpdates();
}

void WindowModel::rescan() { model_->scan(model_->target(), true); }

void WindowModel::confirmTrash() { model_->confirmTrash(); }

void WindowModel::cancelTrash() { model_->cancelTrash(); }

void WindowModel::closePreview() { model_->closePreview(); }

void WindowModel::undoLastBatch() {
  // A copy of the batch, so its id stays valid whatever restoreBatch changes in the model.
  if (const auto batch = model_->lastBatch())
    model_->restoreBatch(batch->id);
}

void WindowModel::zoomIn() {
  if (const auto selection = model_->selection())
    model_->zoomIn(*selection);
}

void WindowModel::zoomOut() { model_->zoomOut(); }

void WindowModel::quickLook() { model_->toggleQuickLook(); }

void WindowModel::moveSelectionToTrash() {
  if (const auto selection = model_->selection())
    model_->askToTrash(*selection);
}

void WindowModel::addSelectionToCollector() {
  if (const auto selection = model_->selection())
    model_->collect(*selection);
}

// Leaves the choice of what to undo to the model, while the toast's undoLastBatch() names the
// batch by id.
void WindowModel::undoMoveToTrash() { model_->undoLastRemoval(); }

// Emits only on a difference: changed is shared by nearly all the properties, so each emission
// makes their bindings read again.
void WindowModel::refreshCommands() {
  const CommandStates commands = commandStates(*model_);
  if (commands == commands_)
    return;
  commands_ = commands;
  emit changed();
}

// Every stored value is replaced before changed goes out, because directly connected bindings read
// the getters during the emit.
void WindowModel::refresh() {
  toolbar_ = toolbar(model_->phase(), model_->screen());
  confirmation_ = trashConfirmation(*model_, locale_);
  preview_ = preview(*model_, locale_);
  commands_ = commandStates(*model_);
  // The sign keeps the last severity after the text cleared, while the capsule fades out.
  if (const auto &toast = model_->toast())
    toastSeverity_ = toast->severity;
  emit changed();
}

void WindowModel::refreshSidebar() {
  // Replaced even when nothing is published below, so that activating a row uses the newest
  // screens and targets.
  sections_ = sidebarSections(*model_);
  QVariantList sections;
  int position = 0; // the row's place in the whole list: the keyboard walks every section
  for (const SidebarSection &section : sections_) {
    QVariantList rows;
    for (const SidebarRow &row : section.rows) {
      QVariantMap item;
      // Counts on across sections, matching how activateSidebarPosition() takes them apart again.
      item[QStringLiteral("position")] = position++;
      item[QStringLiteral("kind")] = rowKind(row.kind);
      // Names the row wherever it moves: a location by its path, any other row by its title.
      item[QStringLiteral("key")] =
          rowKind(row.kind) + QLatin1Char(':') +
          (row.target ? QString::fromStdString(row.target->path) : row.title);
      item[QStringLiteral("title")] = row.title;
      item[QStringLiteral("symbol")] = QString::fromStdString(row.symbol);
      item[QStringLiteral("tint")] = qcolor(row.tint);
      // A row without a count gets an empty text, while a count of zero is still formatted.
      item[QStringLiteral("bytes")] =
          row.bytes ? QString::fromStdString(Bytes::format(*row.bytes, locale_)) : QString();
      item[QStringLiteral("selected")] = row.screen && *row.screen == model_->screen();
      item[QStringLiteral("semibold")] = row.isCurrentTarget;
      // No real fraction is negative, so -1 marks a row without a capacity bar.
      item[QStringLiteral("usedFraction")] = row.usedFraction.value_or(-1);
      item[QStringLiteral("path")] =
          row.target ? QString::fromStdString(row.target->path) : QString();
      rows.push_back(item);
    }
    QVariantMap entry;
    entry[QStringLiteral("header")] = section.header;
    entry[QStringLiteral("rows")] = rows;
    sections.push_back(entry);
  }
  // Compares the values as shown: a byte count that changed too little to alter its formatted text
  // publishes nothing, and the QML keeps its present rows.
  if (sections == sidebar_)
    return;
  sidebar_ = std::move(sections);
  emit sidebarChanged();
}

} // namespace baylark::shell
