/*
 * Gives the settings window its state and carries out its actions, sitting between QML and the
 * preferences, the alerts and login switches, the updater and the model. Getters mostly hold no
 * copy: they ask the source again and pass the answer through a SettingsFigures function. Signals
 * from those sources are funnelled into the one `changed` signal, on which QML reads its
 * properties again. Exclusion edits and setting the settings file aside run on the model's
 * executor, and their callbacks then update the message, the rows and `changed`.
 */
#include "SettingsPresenter.h"

#include <QDesktopServices>
#include <QUrl>

#include "Kit/PathDisplay.h"
#include "Prefs.h"
#include "SettingsFigures.h"

namespace baylark {

namespace {

// Keeps the order of the choices, because a position in this list is the index that the getters
// and setters of the pickers exchange with QML.
QStringList titlesOf(const std::vector<SettingsFigures::Choice> &choices) {
  QStringList titles;
  for (const SettingsFigures::Choice &choice : choices)
    titles.append(QString::fromStdString(choice.title));
  return titles;
}

} // namespace

// The values are matched to the fields of Addresses by position, so both must stay in the order
// website, privacy, support mail.
SettingsPresenter::Addresses SettingsPresenter::buildAddresses() {
  return {BL_WEBSITE_ADDRESS, BL_PRIVACY_ADDRESS, BL_SUPPORT_MAIL};
}

// The switches are borrowed: only a raw pointer is kept, so `switches` must outlive this
// presenter.
SettingsPresenter::SettingsPresenter(AppModel &model, Updates &updates, MonitorSwitches &switches,
                                     QObject *parent)
    : SettingsPresenter(model, updates, nullptr, &switches, parent) {}

SettingsPresenter::SettingsPresenter(AppModel &model, Updates &updates, LoginItem login,
                                     std::shared_ptr<NotificationCenter> notifications,
                                     QObject *parent)
    : SettingsPresenter(model, updates,
                        std::make_unique<MonitorSwitches>(
                            model.env().prefs, [notifications] { return notifications; },
                            std::move(login),
                            [model = QPointer<AppModel>(&model)] {
                              // The model is watched through a QPointer, so a text asked for after
                              // it is gone comes from a default context and not from a dangling
                              // reference.
                              return model ? model->textContext() : TextContext();
                            }),
                        nullptr, parent) {}

// Both public constructors end here, one passing `own` and the other `switches`, with null for the
// other. Members are initialised in the order they are declared, so ownSwitches_ must stay
// declared before switches_, which reads it. The row source captures `this` and first runs in
// reload(), when the members it reads are set.
SettingsPresenter::SettingsPresenter(AppModel &model, Updates &updates,
                                     std::unique_ptr<MonitorSwitches> own,
                                     MonitorSwitches *switches, QObject *parent)
    : QObject(parent), model_(&model), prefs_(model.env().prefs), updates_(&updates),
      ownSwitches_(std::move(own)), switches_(switches ? switches : ownSwitches_.get()),
      addresses_(buildAddresses()),
      exclusions_({"path", "shown", "note"}, "path", [this] { return exclusionList(); }) {
  // Keys another window, the tray or an editor changes show here at once.
  prefs_->followFile();
  // The rows are rebuilt before `changed` goes out, so a handler of it finds the new list. Other
  // keys skip the rebuild, which is slow for a long list.
  connect(prefs_.get(), &Prefs::changed, this, [this](const QString &key) {
    if (key == QLatin1String("exclusions"))
      exclusions_.refresh();
    emit changed();
  });
  // Whether the file is held decides heldText, canSetAside, afreshNote and waitingNotes, none of
  // which need a key to change.
  connect(prefs_.get(), &Prefs::heldChanged, this, &SettingsPresenter::changed);
  connect(switches_, &MonitorSwitches::changed, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::canCheckChanged, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::automaticChecksChanged, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::automaticInstallsChanged, this, &SettingsPresenter::changed);
  reload();
}

SettingsPresenter::~SettingsPresenter() = default;

void SettingsPresenter::setAddresses(Addresses addresses) {
  addresses_ = std::move(addresses);
  emit changed();
}

QString SettingsPresenter::text(const std::string &english) const {
  return QString::fromStdString(model_->textContext().text(english));
}

// Clears the message of an earlier failed or refused exclusion edit, but leaves the selection, the
// current tab and afreshMessage_ alone. The outcome of setting the file aside therefore still
// shows when the window is opened again, until startAfresh() replaces it.
void SettingsPresenter::reload() {
  switches_->showStored();
  exclusionMessage_.clear();
  exclusions_.refresh();
  emit changed();
}

QStringList SettingsPresenter::tabTitles() const {
  QStringList titles;
  for (const SettingsFigures::Tab &tab : SettingsFigures::tabs(model_->textContext()))
    titles.append(QString::fromStdString(tab.title));
  return titles;
}

// Runs parallel to tabTitles(): entry i of both lists belongs to the same tab.
QStringList SettingsPresenter::tabSymbols() const {
  QStringList symbols;
  for (const SettingsFigures::Tab &tab : SettingsFigures::tabs(model_->textContext()))
    symbols.append(QString::fromStdString(tab.symbol));
  return symbols;
}

// The bounds belong to the three tabs, 0 to 2: -1 and 3 are ignored, and a fourth tab would need
// the upper bound raised. Choosing the current tab again emits nothing, which keeps a two-way
// binding from looping.
void SettingsPresenter::setCurrentTab(int tab) {
  if (tab < 0 || tab > 2 || tab == currentTab_)
    return;
  currentTab_ = tab;
  emit currentTabChanged();
}

int SettingsPresenter::windowWidth() const { return SettingsFigures::windowWidth; }

QStringList SettingsPresenter::appearanceChoices() const {
  return titlesOf(SettingsFigures::appearanceChoices(model_->textContext()));
}

int SettingsPresenter::appearanceIndex() const {
  return SettingsFigures::choiceIndex(SettingsFigures::appearanceChoices(model_->textContext()),
                                      std::string(rawValue(prefs_->appearance())));
}

// A picker without a selection can send -1, so the range is checked before the cast to size_t,
// which would turn it into a huge index. Nothing is emitted here: the window learns of the new
// value through Prefs::changed.
void SettingsPresenter::setAppearanceIndex(int index) {
  const auto choices = SettingsFigures::appearanceChoices(model_->textContext());
  if (index < 0 || index >= static_cast<int>(choices.size()))
    return;
  if (const auto choice = appearanceChoiceFromRawValue(choices[size_t(index)].value))
    prefs_->setAppearance(*choice);
}

QStringList SettingsPresenter::scanChoices() const {
  return titlesOf(SettingsFigures::scanAtLaunchChoices(model_->env().startupTarget().name,
                                                       model_->textContext()));
}

// Only the stored words are compared, so the titles are built from an empty volume name and
// context. With the order off, home, startup, a stored "home" gives 1.
int SettingsPresenter::scanIndex() const {
  return SettingsFigures::choiceIndex(SettingsFigures::scanAtLaunchChoices({}, {}),
                                      prefs_->scanAtLaunch());
}

// The reverse of scanIndex() over the same list: index 2 stores "startup", while 3 or -1 stores
// nothing.
void SettingsPresenter::setScanIndex(int index) {
  const auto choices = SettingsFigures::scanAtLaunchChoices({}, {});
  if (index >= 0 && index < static_cast<int>(choices.size()))
    prefs_->setScanAtLaunch(choices[size_t(index)].value);
}

bool SettingsPresenter::showInTray() const { return prefs_->showMenuBarItem(); }

void SettingsPresenter::setShowInTray(bool shown) { prefs_->setShowMenuBarItem(shown); }

// A correction shown back never calls the service again: the switch already shows it.
void SettingsPresenter::setOpenAtLogin(bool on) { switches_->login().flip(on); }

QString SettingsPresenter::loginCaption() const {
  return QString::fromStdString(switches_->login().message());
}

void SettingsPresenter::setAlerts(bool on) { switches_->alerts().flip(on); }

QString SettingsPresenter::alertsCaption() const {
  return QString::fromStdString(switches_->alerts().message());
}

bool SettingsPresenter::playSounds() const { return prefs_->playSounds(); }

void SettingsPresenter::setPlaySounds(bool on) { prefs_->setPlaySounds(on); }

// Only the presence of a controller bears on this, so the remaining arguments are fillers. The
// property is CONSTANT, so QML does not expect it to change later.
bool SettingsPresenter::updatesShown() const {
  return SettingsFigures::updateControls(updates_->hasController(), false, false, {}, {}).shown;
}

bool SettingsPresenter::installsEnabled() const {
  return SettingsFigures::updateControls(updates_->hasController(), updates_->automaticChecks(),
                                         updates_->canCheck(), {}, {})
      .installsEnabled;
}

bool SettingsPresenter::checkNowEnabled() const {
  return SettingsFigures::updateControls(updates_->hasController(), updates_->automaticChecks(),
                                         updates_->canCheck(), {}, {})
      .checkNowEnabled;
}

QString SettingsPresenter::updatesVersion() const {
  return QString::fromStdString(SettingsFigures::updateControls(true, false, false,
                                                                ModelEnv::appVersion(),
                                                                model_->textContext())
                                    .versionLabel);
}

// Asks again at the moment of the call, as the updater may have become busy since the button was
// last drawn.
void SettingsPresenter::checkNow() {
  if (checkNowEnabled())
    updates_->checkForUpdates();
}

// The probe is asked on each call, and accessShown, accessText and accessSafety each make one. No
// signal connected here reports a changed permission, so a new state shows at the next `changed`,
// for instance the one from reload().
SettingsFigures::AccessStatus SettingsPresenter::access() const {
  const AccessProbe &probe = *model_->env().access;
  return SettingsFigures::accessStatus(probe.hasGate(), probe.hasFullDiskAccess(),
                                       model_->textContext());
}

bool SettingsPresenter::accessShown() const { return access().shown; }

QString SettingsPresenter::accessText() const { return QString::fromStdString(access().text); }

QString SettingsPresenter::accessSafety() const {
  return QString::fromUtf8(rawValue(access().safety));
}

std::vector<std::string> SettingsPresenter::exclusionPaths() const { return prefs_->exclusions(); }

// The stored paths and their shown forms are paired by index, so exclusionRows must return one row
// for each path, in the same order. "path" is also the key name given to exclusions_ in the
// constructor, and the value a selection is compared by, so it stays in its stored form and not
// the "~" form.
QVariantList SettingsPresenter::exclusionList() const {
  const std::string home = model_->env().user->homeFolder();
  const std::vector<std::string> paths = exclusionPaths();
  const std::vector<std::string> shown = SettingsFigures::exclusionRows(paths, home);
  const TextContext text = model_->textContext();
  QVariantList rows;
  for (size_t i = 0; i < paths.size(); ++i)
    rows.append(QVariantMap{
        {"path", QString::fromStdString(paths[i])},
        {"shown", QString::fromStdString(shown[i])},
        {"note", QString::fromStdString(SettingsFigures::exclusionNote(paths[i], home, text))}});
  return rows;
}

QString SettingsPresenter::selection() const {
  return selection_ ? QString::fromStdString(*selection_) : QString();
}

// An empty string stands for no selection, as selection() returns it. An unchanged selection emits
// nothing, so a binding that writes back what it has just read comes to rest.
void SettingsPresenter::setSelection(const QString &path) {
  std::optional<std::string> next;
  if (!path.isEmpty())
    next = path.toStdString();
  if (next == selection_)
    return;
  selection_ = std::move(next);
  emit changed();
}

bool SettingsPresenter::canRemove() const { return SettingsFigures::canRemove(selection_); }

// Without a folder chooser on this desktop, the call does nothing.
void SettingsPresenter::addFolders() {
  if (!model_ || !model_->env().desktop.folders)
    return;
  model_->env().desktop.folders->chooseFolders(
      model_->textContext().text("Exclude"),
      [self = QPointer<SettingsPresenter>(this)](std::optional<std::vector<std::string>> chosen) {
        // The answer can come after the presenter is gone, hence the guarded pointer. An empty
        // optional means the chooser was cancelled.
        if (self && chosen)
          self->addChosenFolders(*chosen);
      });
}

void SettingsPresenter::addChosenFolders(const std::vector<std::string> &chosen) {
  const TextContext text = model_->textContext();
  // A refusal depends on the chosen folders only: the stored list is not read for it.
  if (const auto refusal = SettingsFigures::addExclusions({}, chosen, text).refusal) {
    // One unusable folder refuses the whole choice, before any job is started.
    exclusionMessage_ = QString::fromStdString(*refusal);
    emit changed();
    return;
  }
  // The job runs after this call has returned, so it holds its own copies of the folders and the
  // context. It joins them to the list stored by then: /a and /b with /b and /c chosen become /a,
  // /b, /c.
  changeExclusions([chosen, text](std::vector<std::string> stored) {
    return SettingsFigures::addExclusions(stored, chosen, text).paths;
  });
}

// The selection is copied at the click, so picking another row while the job waits does not change
// which entry goes. It is not cleared afterwards.
void SettingsPresenter::removeSelected() {
  changeExclusions([selection = selection_](std::vector<std::string> stored) {
    return SettingsFigures::removeExclusion(stored, selection);
  });
}

// `change` runs on the executor, so it must own what it captures and leave the presenter's members
// alone. It is given the list as stored, not the rows on screen, which keeps entries another
// window or an editor has added meanwhile.
void SettingsPresenter::changeExclusions(
    std::function<std::vector<std::string>(std::vector<std::string>)> change) {
  model_->env().executor->run(
      TaskPriority::userInitiated,
      [prefs = prefs_, change = std::move(change)](const CancelToken &) {
        // Gives 0 on success, otherwise the error the callback below turns into a message. The job
        // shares ownership of the preferences, so it can finish even if the presenter has gone.
        return prefs->changeExclusions(change);
      },
      [self = QPointer<SettingsPresenter>(this)](int error) {
        if (!self)
          return;
        // Only what was stored is listed: a list that could not be saved would exclude nothing.
        // A stored change was announced, and the rows rebuilt for it: a long list takes a while
        // to list, so it is listed again here only when the change failed.
        self->exclusionMessage_ = QString::fromStdString(
            SettingsFigures::unsavedExclusionsMessage(error, self->model_->textContext()));
        if (error)
          self->exclusions_.refresh();
        // Needed after a success too: the message for 0 is empty and has just replaced that of an
        // earlier failure.
        emit self->changed();
      });
}

QString SettingsPresenter::heldText() const {
  const auto held = prefs_->held();
  return held ? model_->heldSettingsText(*held) : QString();
}

// A reason not listed in the switch counts as one that can be set aside, so a new one without a
// settled file behind it must join the cases that return false.
bool SettingsPresenter::canSetAside() const {
  const auto held = prefs_->held();
  if (!held)
    return false;
  switch (held->why) {
  // Nothing stands there to set aside, or what stands there is half written: both are read
  // again until they settle.
  case Prefs::Unusable::danglingLink:
  case Prefs::Unusable::beingWritten:
  case Prefs::Unusable::missing:
    return false;
  default:
    return true;
  }
}

// The map is keyed by the stored name of the preference, so a control finds its note by its own
// key. It is empty while the file can be written.
QVariantMap SettingsPresenter::waitingNotes() const {
  QVariantMap notes;
  const QString note = QString::fromStdString(SettingsFigures::waitingNote(model_->textContext()));
  for (const std::string &key :
       SettingsFigures::waitingKeys(prefs_->held().has_value(), prefs_->keptKeys()))
    notes.insert(QString::fromStdString(key), note);
  return notes;
}

// Counts what a fresh file would hold now, before anything is done. The message after
// startAfresh() uses the counts which that operation reports instead.
QString SettingsPresenter::afreshNote() const {
  if (!canSetAside())
    return {};
  const std::string counts = model_->freshStartCounts(prefs_->freshStart()).toStdString();
  return QString::fromStdString(SettingsFigures::afreshNote(counts, model_->textContext()));
}

void SettingsPresenter::startAfresh() {
  // A second click while the first job is under way is dropped, as it would set aside the fresh
  // file too. The flag is set before the job starts and cleared in its callback.
  if (settingAside_)
    return;
  settingAside_ = true;
  afreshMessage_.clear();
  emit changed();
  model_->env().executor->run(
      TaskPriority::userInitiated,
      [prefs = prefs_](const CancelToken &) {
        // The job fills a value of its own and returns it, so the presenter's fields change only
        // in the callback.
        Afresh outcome;
        outcome.error = prefs->setAsideAndStartAfresh(&outcome.kept, &outcome.fresh);
        return outcome;
      },
      [self = QPointer<SettingsPresenter>(this)](Afresh outcome) {
        if (!self)
          return;
        self->settingAside_ = false;
        self->afreshMessage_ = QString::fromStdString(SettingsFigures::afreshMessage(
            outcome.error, outcome.kept,
            self->model_->freshStartCounts(outcome.fresh).toStdString(),
            self->model_->textContext()));
        // The file now in place may hold other exclusions than the rows show, so they are rebuilt
        // whatever the outcome.
        self->exclusions_.refresh();
        emit self->changed();
      });
}

void SettingsPresenter::rescan() {
  if (model_)
    model_->scan(model_->target(), true);
}

QString SettingsPresenter::versionLine() const {
  return QString::fromStdString(
      SettingsFigures::versionLine(ModelEnv::appVersion(), model_->textContext()));
}

QVariantList SettingsPresenter::links() const {
  QVariantList list;
  for (const SettingsFigures::Link &link : SettingsFigures::aboutLinks(
           addresses_.website, addresses_.privacy, addresses_.supportMail, model_->textContext()))
    list.append(QVariantMap{{"title", QString::fromStdString(link.title)},
                            {"address", QString::fromStdString(link.address)}});
  return list;
}

// The desktop picks the program by the scheme: a web address goes to the browser, the support link
// to the mail program.
void SettingsPresenter::openLink(const QString &address) {
  QDesktopServices::openUrl(QUrl(address));
}

} // namespace baylark
