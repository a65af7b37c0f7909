#pragma once
#include <functional>
#include <memory>
#include <string>

namespace baylark {

// One on/off switch whose change a service carries out and may refuse: alerts (the desktop's
// notification server must answer) or opening at login (the autostart entry must be written).
// The switch shows the user's choice at once and is pending until the service answers. When
// the service ends in another state than the one asked for, the switch shows that real state
// (a correction: the service is never called for it) and keeps the service's reason as a
// one-line message until the user flips the switch again. Main thread; plain C++, so a view
// of any toolkit can bind to it.
class SwitchController {
public:
  // The service's answer: the state it now holds, and why when that is not what was asked.
  struct Outcome {
    bool value = false;
    std::string reason;
  };
  // Carries out `wanted` and calls `answer` once, now or later (on the main thread).
  using Service = std::function<void(bool wanted, std::function<void(Outcome)> answer)>;

  SwitchController(bool initial, Service service);
  ~SwitchController();
  SwitchController(const SwitchController &) = delete;
  SwitchController &operator=(const SwitchController &) = delete;

  bool value() const;
  // A change was asked for and its answer has not come yet; the switch takes no flip meanwhile.
  bool isPending() const;
  // The last answer differed from the user's choice.
  bool isCorrected() const;
  // Why the last change failed; empty otherwise.
  const std::string &message() const;

  // The user flipped the switch to `wanted`: the switch shows it and the service is asked.
  // Nothing happens while a change is pending or when the switch already shows `wanted`.
  void flip(bool wanted);
  // Shows a state read elsewhere (the screen shown again) without calling the service; kept
  // out while a change is pending. A differing state clears the message.
  void show(bool value);
  // Called after every change of value, pending state or message.
  void setObserver(std::function<void()> changed);

private:
  struct State;
  std::shared_ptr<State> state_;
};

} // namespace baylark
