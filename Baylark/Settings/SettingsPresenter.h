#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>
#include <optional>

#include "AppModel.h"
#include "Kit/QuickRows.h"
#include "LoginItem.h"
#include "MonitorSwitches.h"
#include "SettingsFigures.h"
#include "Updates.h"

namespace baylark {

class NotificationCenter;

// The settings window's figures and actions for QML: the General, Exclusions and About tabs.
// Every control writes its preference at once; there is no Apply. Everything shown is read from
// where it is stored whenever that changes: the settings file (followed while the application
// runs, so an edit by hand shows at once) and the alerts and login switches the window shares
// with Storage Weather. The application makes one over its model. Main thread.
class SettingsPresenter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The application makes one settings presenter over its model")

  Q_PROPERTY(QStringList tabTitles READ tabTitles CONSTANT)
  Q_PROPERTY(QStringList tabSymbols READ tabSymbols CONSTANT)
  Q_PROPERTY(int currentTab READ currentTab WRITE setCurrentTab NOTIFY currentTabChanged)
  Q_PROPERTY(int windowWidth READ windowWidth CONSTANT)
  // General
  Q_PROPERTY(QStringList appearanceChoices READ appearanceChoices CONSTANT)
  Q_PROPERTY(int appearanceIndex READ appearanceIndex WRITE setAppearanceIndex NOTIFY changed)
  Q_PROPERTY(QStringList scanChoices READ scanChoices NOTIFY changed)
  Q_PROPERTY(int scanIndex READ scanIndex WRITE setScanIndex NOTIFY changed)
  Q_PROPERTY(bool showInTray READ showInTray WRITE setShowInTray NOTIFY changed)
  Q_PROPERTY(bool openAtLogin READ openAtLogin WRITE setOpenAtLogin NOTIFY changed)
  Q_PROPERTY(QString loginCaption READ loginCaption NOTIFY changed)
  Q_PROPERTY(bool alerts READ alerts WRITE setAlerts NOTIFY changed)
  Q_PROPERTY(QString alertsCaption READ alertsCaption NOTIFY changed)
  Q_PROPERTY(bool playSounds READ playSounds WRITE setPlaySounds NOTIFY changed)
  Q_PROPERTY(bool updatesShown READ updatesShown CONSTANT)
  Q_PROPERTY(bool automaticChecks READ automaticChecks WRITE setAutomaticChecks NOTIFY changed)
  Q_PROPERTY(
      bool automaticInstalls READ automaticInstalls WRITE setAutomaticInstalls NOTIFY changed)
  Q_PROPERTY(bool installsEnabled READ installsEnabled NOTIFY changed)
  Q_PROPERTY(bool checkNowEnabled READ checkNowEnabled NOTIFY changed)
  Q_PROPERTY(QString updatesVersion READ updatesVersion CONSTANT)
  Q_PROPERTY(bool accessShown READ accessShown NOTIFY changed)
  Q_PROPERTY(QString accessText READ accessText NOTIFY changed)
  Q_PROPERTY(QString accessSafety READ accessSafety NOTIFY changed)
  // Exclusions: each row path (as stored), shown (with "~") and note (why it is not applied).
  Q_PROPERTY(QAbstractItemModel *exclusions READ exclusionRows CONSTANT)
  Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY changed)
  Q_PROPERTY(bool canRemove READ canRemove NOTIFY changed)
  Q_PROPERTY(QString exclusionMessage READ exclusionMessage NOTIFY changed)
  // A settings file that cannot be used as it stands: what the user is told (empty while it
  // can), what setting it aside does and keeps, whether it is being set aside, and what came of
  // that.
  Q_PROPERTY(QString heldText READ heldText NOTIFY changed)
  Q_PROPERTY(QString afreshNote READ afreshNote NOTIFY changed)
  Q_PROPERTY(bool canSetAside READ canSetAside NOTIFY changed)
  Q_PROPERTY(bool settingAside READ settingAside NOTIFY changed)
  Q_PROPERTY(QString afreshMessage READ afreshMessage NOTIFY changed)
  // Beside each control whose change waits for the settings file (its key, as stored): that it
  // does, and is lost if Baylark quits first.
  Q_PROPERTY(QVariantMap waitingNotes READ waitingNotes NOTIFY changed)
  // About
  Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
  Q_PROPERTY(QVariantList links READ links NOTIFY changed)

public:
  // The build's addresses of the About tab; an empty one hides its link.
  struct Addresses {
    std::string website;
    std::string privacy;
    std::string supportMail;
  };
  // The build's own addresses.
  static Addresses buildAddresses();

  // The alerts and login switches are `switches`, the window's one pair.
  SettingsPresenter(AppModel &model, Updates &updates, MonitorSwitches &switches,
                    QObject *parent = nullptr);
  // With a pair of its own: `login` is the autostart entry the switch changes (this program's
  // own unless a test hands another); alerts ask `notifications` for permission, and none
  // refuses them.
  SettingsPresenter(AppModel &model, Updates &updates, LoginItem login = LoginItem::system(),
                    std::shared_ptr<NotificationCenter> notifications = {},
                    QObject *parent = nullptr);
  ~SettingsPresenter() override;

  void setAddresses(Addresses addresses);

  QStringList tabTitles() const;
  QStringList tabSymbols() const;
  int currentTab() const { return currentTab_; }
  void setCurrentTab(int tab);
  int windowWidth() const;

  QStringList appearanceChoices() const;
  int appearanceIndex() const;
  void setAppearanceIndex(int index);
  QStringList scanChoices() const;
  int scanIndex() const;
  void setScanIndex(int index);
  bool showInTray() const;
  void setShowInTray(bool shown);
  bool openAtLogin() const { return switches_->login().value(); }
  void setOpenAtLogin(bool on);
  QString loginCaption() const;
  bool alerts() const { return switches_->alerts().value(); }
  void setAlerts(bool on);
  QString alertsCaption() const;
  bool playSounds() const;
  void setPlaySounds(bool on);
  bool updatesShown() const;
  bool automaticChecks() const { return updates_->automaticChecks(); }
  void setAutomaticChecks(bool on) { updates_->setAutomaticChecks(on); }
  bool automaticInstalls() const { return updates_->automaticInstalls(); }
  void setAutomaticInstalls(bool on) { updates_->setAutomaticInstalls(on); }
  bool installsEnabled() const;
  bool checkNowEnabled() const;
  QString updatesVersion() const;
  Q_INVOKABLE void checkNow();
  bool accessShown() const;
  QString accessText() const;
  QString accessSafety() const;

  // As stored now.
  std::vector<std::string> exclusionPaths() const;
  RowListModel *exclusionRows() { return &exclusions_; }
  QString selection() const;
  void setSelection(const QString &path);
  bool canRemove() const;
  QString exclusionMessage() const { return exclusionMessage_; }
  // The folder chooser, several at once; cancelled: nothing changes.
  Q_INVOKABLE void addFolders();
  // Adds chosen folders, as the chooser hands them over, to the list as stored then. The
  // change and the write go off the window's thread (a long list takes a while): the list and
  // its message show the outcome once it is stored.
  void addChosenFolders(const std::vector<std::string> &chosen);
  // The same for the selected exclusion.
  Q_INVOKABLE void removeSelected();
  Q_INVOKABLE void rescan();

  QString heldText() const;
  // A file stands to be set aside: one that cannot be used as it stands, not a link on the way
  // that leads nowhere (the held text says to mend it), nor one another program is writing.
  bool canSetAside() const;
  QString afreshNote() const;
  bool settingAside() const { return settingAside_; }
  QString afreshMessage() const { return afreshMessage_; }
  QVariantMap waitingNotes() const;
  // On the user's word: the file is set aside under a new name and a fresh one takes its place
  // (Prefs::setAsideAndStartAfresh), off the window's thread; afreshMessage says what came of it.
  Q_INVOKABLE void startAfresh();

  QString versionLine() const;
  QVariantList links() const;
  Q_INVOKABLE void openLink(const QString &address);

  // Reads the view states again, as the window does each time it opens.
  Q_INVOKABLE void reload();

signals:
  void changed();
  void currentTabChanged();

private:
  // What came of setting the file aside.
  struct Afresh {
    int error = 0;
    std::string kept;
    Prefs::FreshStart fresh;
  };
  SettingsPresenter(AppModel &model, Updates &updates, std::unique_ptr<MonitorSwitches> own,
                    MonitorSwitches *switches, QObject *parent);
  QString text(const std::string &english) const;
  SettingsFigures::AccessStatus access() const;
  QVariantList exclusionList() const;
  // Changes the stored list by `change` off the main thread, then shows what the file holds,
  // with the reason when it could not be saved.
  void changeExclusions(std::function<std::vector<std::string>(std::vector<std::string>)> change);

  QPointer<AppModel> model_;
  std::shared_ptr<Prefs> prefs_;
  QPointer<Updates> updates_;
  std::unique_ptr<MonitorSwitches> ownSwitches_; // when not given the window's
  MonitorSwitches *switches_;
  Addresses addresses_;
  int currentTab_ = 0;
  std::optional<std::string> selection_;
  QString exclusionMessage_;
  RowListModel exclusions_;
  bool settingAside_ = false;
  QString afreshMessage_;
};

} // namespace baylark
