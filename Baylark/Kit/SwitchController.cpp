#include "Kit/SwitchController.h"

namespace baylark {

struct SwitchController::State {
  bool value = false;
  bool pending = false;
  bool corrected = false;
  std::string message;
  Service service;
  std::function<void()> observer;

  void changed() const {
    if (observer)
      observer();
  }
  // Shows `shown`, uncorrected, waiting for the service or not. False (nothing done) while a
  // change waits or when it is already shown.
  bool show(bool shown, bool waiting) {
    if (pending || shown == value)
      return false;
    value = shown;
    pending = waiting;
    corrected = false;
    message.clear();
    changed();
    return true;
  }
};

SwitchController::SwitchController(bool initial, Service service)
    : state_(std::make_shared<State>()) {
  state_->value = initial;
  state_->service = std::move(service);
}

SwitchController::~SwitchController() = default;

bool SwitchController::value() const { return state_->value; }
bool SwitchController::isPending() const { return state_->pending; }
bool SwitchController::isCorrected() const { return state_->corrected; }
const std::string &SwitchController::message() const { return state_->message; }

void SwitchController::flip(bool wanted) {
  State &s = *state_;
  if (!s.show(wanted, true))
    return;
  if (!s.service) {
    s.pending = false;
    s.changed();
    return;
  }
  // The answer may come after this controller is gone (a window closed mid-request).
  std::weak_ptr<State> weak = state_;
  s.service(wanted, [weak, wanted](Outcome outcome) {
    const auto alive = weak.lock();
    if (!alive || !alive->pending)
      return;
    alive->pending = false;
    alive->value = outcome.value;
    alive->corrected = outcome.value != wanted;
    alive->message = alive->corrected ? std::move(outcome.reason) : std::string();
    alive->changed();
  });
}

void SwitchController::show(bool value) { state_->show(value, false); }

void SwitchController::setObserver(std::function<void()> changed) {
  state_->observer = std::move(changed);
}

} // namespace baylark
