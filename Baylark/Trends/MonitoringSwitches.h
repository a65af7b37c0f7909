#pragma once
#include <functional>
#include <memory>

#include "Kit/SwitchController.h"
#include "Kit/Wording.h"
#include "LoginItem.h"
#include "NotificationCenter.h"
#include "Prefs.h"

namespace baylark {

// The two switches that keep monitoring useful while the window is closed, as services of the
// kit's SwitchController. The settings window uses the same two.

// Alerts: off stores false under "notificationsEnabled" and asks nobody; on asks the desktop's
// notification center (granted when a notification server answers) and stores its answer. A
// missing center refuses.
SwitchController::Service alertsSwitchService(std::shared_ptr<Prefs> prefs,
                                              std::shared_ptr<NotificationCenter> center,
                                              TextContext text);

// Writes or removes the autostart entry; after a failure the switch shows the entry's real
// status with the reason, and the entry is not touched again.
SwitchController::Service loginSwitchService(LoginItem item, TextContext text);

} // namespace baylark
