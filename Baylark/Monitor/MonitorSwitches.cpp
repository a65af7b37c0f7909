/*
 * Connects two switches to what they control: the stored alerts preference and the autostart
 * entry. A flip goes through a SwitchController to a service function, which does the work and
 * answers with the value to show and a message, empty on success. Changes in the controllers are
 * passed on as one signal, and stored values flow back through show.
 */
#include "MonitorSwitches.h"

#include <cstring>

namespace baylark {

SwitchController::Service alertsSwitchService(std::shared_ptr<Prefs> prefs,
                                              std::shared_ptr<NotificationCenter> center,
                                              TextContext text) {
  return [prefs = std::move(prefs), center = std::move(center), text = std::move(text)](
             bool wanted, std::function<void(SwitchController::Outcome)> answer) {
    const std::string refused = text.text("No notification service answered, so alerts stay off.");
    // Off and a missing center take the same path and store false, but only a refused wish to turn
    // on carries a message.
    if (!wanted || !center) {
      prefs->setNotificationsEnabled(false);
      answer({false, wanted ? refused : std::string()});
      return;
    }
    center->requestAuthorization([prefs, answer = std::move(answer), refused](bool granted) {
      // Stored before answering, so whoever acts on the answer already finds the new preference.
      prefs->setNotificationsEnabled(granted);
      answer({granted, granted ? std::string() : refused});
    });
  };
}

SwitchController::Service loginSwitchService(LoginItem item, TextContext text) {
  return [item = std::move(item), text = std::move(text)](
             bool wanted, std::function<void(SwitchController::Outcome)> answer) {
    // Zero means success; any other result is an errno value, worded by strerror below.
    const int error = item.change(wanted);
    if (error == 0) {
      answer({wanted, {}});
      return;
    }
    answer({item.enabled(), text.format("Baylark could not change its autostart entry: %@",
                                        {std::strerror(error)})});
  };
}

MonitorSwitches::MonitorSwitches(std::shared_ptr<Prefs> prefs,
                                 std::function<std::shared_ptr<NotificationCenter>()> center,
                                 LoginItem login, std::function<TextContext()> text,
                                 QObject *parent)
    : QObject(parent), prefs_(std::move(prefs)), loginItem_(std::move(login)) {
  alerts_ = std::make_unique<SwitchController>(
      prefs_->notificationsEnabled(),
      [prefs = prefs_, center, text](bool wanted,
                                     std::function<void(SwitchController::Outcome)> answer) {
        // The service is built anew for each flip, so center and wording are those of that moment.
        // The lambda holds copies and not `this`, so a late answer does not reach into this object
        // through it.
        alertsSwitchService(prefs, center(), text())(wanted, std::move(answer));
      });
  login_ = std::make_unique<SwitchController>(
      loginItem_.enabled ? loginItem_.enabled() : false,
      [item = loginItem_, text](bool wanted,
                                std::function<void(SwitchController::Outcome)> answer) {
        loginSwitchService(item, text())(wanted, std::move(answer));
      });
  alerts_->setObserver([this] { emit changed(); });
  login_->setObserver([this] { emit changed(); });
  // The key written anywhere (the other screen, the file edited by hand) shows here.
  connect(prefs_.get(), &Prefs::changed, this, [this](const QString &key) {
    if (key == QLatin1String("notificationsEnabled"))
      alerts_->show(prefs_->notificationsEnabled());
  });
}

MonitorSwitches::~MonitorSwitches() {
  // The observers hold a bare `this`, so they are removed before the members and the QObject base
  // are torn down.
  alerts_->setObserver({});
  login_->setObserver({});
}

void MonitorSwitches::showStored() {
  alerts_->show(prefs_->notificationsEnabled());
  if (loginItem_.enabled)
    login_->show(loginItem_.enabled());
}

} // namespace baylark
