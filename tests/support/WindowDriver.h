#pragma once
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <functional>
#include <string>

#include "support/ShownItems.h"

namespace bltest {

class ManualExecutor;

// Works a window as a user does and waits on what the window and the model do, never on a
// guessed time: the model's jobs run through the manual executor (its virtual time stands
// still), the window's items are polished, the animations are run to their end by the
// AnimationClock and the views' one-shot timers fire.
class WindowDriver {
public:
  // `window` is asked each time (a test makes its window after its fixture); with no executor
  // only the window's own work runs.
  explicit WindowDriver(std::function<QQuickWindow *()> window, ManualExecutor *executor = nullptr);

  // Shows the window and makes it the active one, as a desktop does, then waits for it at rest.
  // False when it never shows or never takes the keys.
  bool show();
  // Makes the shown window the active one, then waits for it at rest. False when it never takes
  // the keys.
  bool activate();

  enum class Jobs { run, hold };
  // The window's work done: the model's ready jobs run (unless held), events handled, deferred
  // deletes done and every item polished, until nothing more comes of it.
  void settle(Jobs jobs = Jobs::run);
  // Settled with the picture at rest: every animation at its end (a looping one aside) and every
  // one-shot timer of the views fired.
  void atRest(Jobs jobs = Jobs::run);

  // What follows an act: settled, settled with the model's jobs held, or at rest.
  enum class Then { settle, holdJobs, rest };
  // A left click at the item's centre.
  void click(QQuickItem *target, Then then = Then::settle);
  // A key press and release on the window.
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, Then then = Then::settle);
  // Each character typed as a key, then settled.
  void type(const std::string &text);
  // The picture at rest, saved as `file` (an absolute path); a null image when it cannot be
  // taken or saved, which the test fails on.
  QImage screenshot(const QString &file, Jobs jobs = Jobs::run);

  // The first item of that name in the window (popups included), as `seen` asks.
  QQuickItem *find(const QString &name, Seen seen = Seen::shown) const;
  QQuickWindow *window() const { return window_(); }

private:
  void then(Then then);

  std::function<QQuickWindow *()> window_;
  ManualExecutor *executor_;
};

} // namespace bltest
