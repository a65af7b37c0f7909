/*
 * Builds the two services that carry out a switch's request and report the state it should show.
 * Each keeps its dependencies inside the returned function and replies through `answer`, with an
 * empty message on success and a reason on failure.
 */
#include "MonitoringSwitches.h"

#include <cstring>

#include "Prefs.h"

namespace baylark {

SwitchController::Service alertsSwitchService(std::shared_ptr<Prefs> prefs,
                                              std::shared_ptr<NotificationCenter> center,
                                              TextContext text) {
  return [prefs = std::move(prefs), center = std::move(center), text = std::move(text)](
             bool wanted, std::function<void(SwitchController::Outcome)> answer) {
    // Worded up front because both the missing center and a later refusal need it.
    const std::string refused = text.text("No notification service answered, so alerts stay off.");
    if (!wanted || !center) {
      prefs->setNotificationsEnabled(false);
      answer({false, wanted ? refused : std::string()});
      return;
    }
    // The callback holds its own share of prefs, so it can still store the result if it runs after
    // this call has returned.
    center->requestAuthorization([prefs, answer = std::move(answer), refused](bool granted) {
      prefs->setNotificationsEnabled(granted);
      answer({granted, granted ? std::string() : refused});
    });
  };
}

SwitchController::Service loginSwitchService(LoginItem item, TextContext text) {
  return [item = std::move(item), text = std::move(text)](
             bool wanted, std::function<void(SwitchController::Outcome)> answer) {
    const int error = item.change(wanted);
    // Zero means success; any other value is read as an errno code, which strerror turns into the
    // reason shown.
    if (error == 0) {
      answer({wanted, {}});
      return;
    }
    answer({item.enabled(), text.format("Baylark could not change its autostart entry: %@",
                                        {std::strerror(error)})});
  };
}

} // namespace baylark
