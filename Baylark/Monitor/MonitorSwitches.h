#pragma once
#include <QObject>
#include <functional>
#include <memory>

#include "Kit/SwitchController.h"
#include "Kit/Wording.h"
#include "LoginItem.h"
#include "NotificationCenter.h"
#include "Prefs.h"

namespace baylark {

// The two switches that keep monitoring useful while the window is closed, as services of the
// kit's SwitchController.

// Alerts: off stores false under "notificationsEnabled" and asks nobody; on asks the desktop's
// notification center (granted when a notification server answers) and stores its answer. A
// missing center refuses.
SwitchController::Service alertsSwitchService(std::shared_ptr<Prefs> prefs,
                                              std::shared_ptr<NotificationCenter> center,
                                              TextContext text);

// Writes or removes the autostart entry; after a failure the switch shows the entry's real
// status with the reason, and the entry is not touched again.
SwitchController::Service loginSwitchService(LoginItem item, TextContext text);

// The one pair of those switches that every screen showing them shares (Storage Weather and the
// settings window): a flip on one shows on the other at once, its pending state and message
// included. Each shows what is stored: the alerts switch follows the preference whenever it
// changes, and both are read again by showStored. Main thread.
class MonitorSwitches final : public QObject {
  Q_OBJECT
public:
  // `center` is asked at each flip (the monitor's, which may come later); `text` words the
  // reasons in the user's languages.
  MonitorSwitches(std::shared_ptr<Prefs> prefs,
                  std::function<std::shared_ptr<NotificationCenter>()> center, LoginItem login,
                  std::function<TextContext()> text, QObject *parent = nullptr);
  ~MonitorSwitches() override;

  SwitchController &alerts() { return *alerts_; }
  SwitchController &login() { return *login_; }
  // Both shown as stored now (a screen shown): the preference and the autostart entry. A
  // switch waiting for its service keeps showing the user's choice.
  void showStored();

signals:
  // A switch's value, pending state or message changed.
  void changed();

private:
  std::shared_ptr<Prefs> prefs_;
  LoginItem loginItem_;
  std::unique_ptr<SwitchController> alerts_;
  std::unique_ptr<SwitchController> login_;
};

} // namespace baylark
