#include "SettingsPresenter.h"

#include <QDesktopServices>
#include <QUrl>

#include "Kit/PathDisplay.h"
#include "NotificationCenter.h"
#include "Prefs.h"
#include "SettingsFigures.h"

namespace baylark {

namespace {

QStringList titlesOf(const std::vector<SettingsFigures::Choice> &choices) {
  QStringList titles;
  for (const SettingsFigures::Choice &choice : choices)
    titles.append(QString::fromStdString(choice.title));
  return titles;
}

} // namespace

SettingsPresenter::Addresses SettingsPresenter::buildAddresses() {
  return {BL_WEBSITE_ADDRESS, BL_PRIVACY_ADDRESS, BL_SUPPORT_MAIL};
}

SettingsPresenter::SettingsPresenter(AppModel &model, Updates &updates, LoginItem login,
                                     std::shared_ptr<NotificationCenter> notifications,
                                     QObject *parent)
    : QObject(parent), model_(&model), prefs_(model.env().prefs), updates_(&updates),
      notifications_(std::move(notifications)), login_(std::move(login)),
      addresses_(buildAddresses()),
      exclusions_({"path", "shown", "note"}, "path", [this] { return exclusionList(); }) {
  // Keys another window or the tray changes show here at once.
  connect(prefs_.get(), &Prefs::changed, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::canCheckChanged, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::automaticChecksChanged, this, &SettingsPresenter::changed);
  connect(&updates, &Updates::automaticInstallsChanged, this, &SettingsPresenter::changed);
  reload();
}

void SettingsPresenter::setAddresses(Addresses addresses) {
  addresses_ = std::move(addresses);
  emit changed();
}

QString SettingsPresenter::text(const std::string &english) const {
  return QString::fromStdString(model_->textContext().text(english));
}

void SettingsPresenter::reload() {
  openAtLogin_ = login_.enabled();
  loginCaption_.clear();
  alerts_ = prefs_->notificationsEnabled();
  paths_ = prefs_->exclusions();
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

QStringList SettingsPresenter::tabSymbols() const {
  QStringList symbols;
  for (const SettingsFigures::Tab &tab : SettingsFigures::tabs(model_->textContext()))
    symbols.append(QString::fromStdString(tab.symbol));
  return symbols;
}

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

int SettingsPresenter::scanIndex() const {
  return SettingsFigures::choiceIndex(SettingsFigures::scanAtLaunchChoices({}, {}),
                                      prefs_->scanAtLaunch());
}

void SettingsPresenter::setScanIndex(int index) {
  const auto choices = SettingsFigures::scanAtLaunchChoices({}, {});
  if (index >= 0 && index < static_cast<int>(choices.size()))
    prefs_->setScanAtLaunch(choices[size_t(index)].value);
}

bool SettingsPresenter::showInTray() const { return prefs_->showMenuBarItem(); }

void SettingsPresenter::setShowInTray(bool shown) { prefs_->setShowMenuBarItem(shown); }

void SettingsPresenter::setOpenAtLogin(bool on) {
  if (on == openAtLogin_)
    return; // a correction shown back never calls the service again
  const bool succeeded = login_.change(on) == 0;
  const SettingsFigures::LoginSwitch after = SettingsFigures::loginSwitchAfter(
      on, succeeded, succeeded ? on : login_.enabled(), model_->textContext());
  openAtLogin_ = after.on;
  loginCaption_ = QString::fromStdString(after.caption);
  emit changed();
}

void SettingsPresenter::setAlerts(bool on) {
  if (!on) {
    alerts_ = false;
    prefs_->setNotificationsEnabled(false);
    emit changed();
    return;
  }
  alerts_ = true;
  emit changed();
  const auto answer = [self = QPointer<SettingsPresenter>(this), prefs = prefs_](bool granted) {
    prefs->setNotificationsEnabled(granted);
    if (!self)
      return;
    self->alerts_ = granted;
    emit self->changed();
  };
  if (notifications_)
    notifications_->requestAuthorization(answer);
  else
    answer(false);
}

bool SettingsPresenter::playSounds() const { return prefs_->playSounds(); }

void SettingsPresenter::setPlaySounds(bool on) { prefs_->setPlaySounds(on); }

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

void SettingsPresenter::checkNow() {
  if (checkNowEnabled())
    updates_->checkForUpdates();
}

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

QVariantList SettingsPresenter::exclusionList() const {
  const std::string home = model_->env().user->homeFolder();
  const std::vector<std::string> shown = SettingsFigures::exclusionRows(paths_, home);
  QVariantList rows;
  for (size_t i = 0; i < paths_.size(); ++i)
    rows.append(QVariantMap{{"path", QString::fromStdString(paths_[i])},
                            {"shown", QString::fromStdString(shown[i])},
                            {"note", QString::fromStdString(SettingsFigures::exclusionNote(
                                         paths_[i], home, model_->textContext()))}});
  return rows;
}

QString SettingsPresenter::selection() const {
  return selection_ ? QString::fromStdString(*selection_) : QString();
}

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

void SettingsPresenter::addFolders() {
  if (!model_ || !model_->env().desktop.folders)
    return;
  model_->env().desktop.folders->chooseFolders(
      model_->textContext().text("Exclude"),
      [self = QPointer<SettingsPresenter>(this)](std::optional<std::vector<std::string>> chosen) {
        if (self && chosen)
          self->addChosenFolders(*chosen);
      });
}

void SettingsPresenter::addChosenFolders(const std::vector<std::string> &chosen) {
  const SettingsFigures::Addition addition =
      SettingsFigures::addExclusions(paths_, chosen, model_->textContext());
  exclusionMessage_ = QString::fromStdString(addition.refusal.value_or(""));
  if (!addition.refusal)
    storeExclusions(addition.paths);
  emit changed();
}

void SettingsPresenter::removeSelected() {
  storeExclusions(SettingsFigures::removeExclusion(paths_, selection_));
  emit changed();
}

void SettingsPresenter::storeExclusions(const std::vector<std::string> &paths) {
  const int error = prefs_->setExclusions(paths);
  // Only what was stored is listed: a list that could not be saved would exclude nothing.
  paths_ = prefs_->exclusions();
  exclusionMessage_ = QString::fromStdString(
      SettingsFigures::unsavedExclusionsMessage(error, model_->textContext()));
  exclusions_.refresh();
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

void SettingsPresenter::openLink(const QString &address) {
  QDesktopServices::openUrl(QUrl(address));
}

} // namespace baylark
