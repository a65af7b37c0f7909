/*
 * Chooses the phase the model opens in and routes the application's links. start() is a ladder of
 * checks that returns at the first one to settle the phase, and it runs again from the top once
 * the settings are read or the welcome ends. A link must pass a filter on scheme and phase before
 * its host picks a screen.
 */
#include <utility>

#include "AppModel.h"
#include "DeepLink.h"
#include "Prefs.h"

namespace baylark {

void AppModel::start() {
  // Read on the settings' own thread: what to start with is known once that read is done.
  if (!env_.prefs->readYet()) {
    // Repeated calls before the read register one callback; it clears the flag before calling
    // start() again.
    if (!std::exchange(startsWhenRead_, true))
      env_.prefs->whenRead(this, [this] {
        startsWhenRead_ = false;
        start();
      });
    return;
  }
  if (!env_.prefs->hasSeenWelcome() && !limitedMode_) {
    setPhase(Phase::welcome());
    return;
  }
  setHasFullDiskAccess(env_.access->hasFullDiskAccess());
  if (!hasFullDiskAccess_ && !limitedMode_) {
    setPhase(Phase::needsAccess());
    return;
  }
  if (hasExplicitTarget_) {
    scan(target_, false);
    return;
  }
  if (const auto target = env_.prefs->scanAtLaunchTarget(env_)) {
    scan(*target, false);
    return;
  }
  setPhase(Phase::home());
}

// Outside limited mode, hasSeenWelcome() must already be true here, or start() shows the welcome
// again.
void AppModel::finishWelcome() { start(); }

void AppModel::continueWithoutAccess() {
  setLimitedMode(true);
  setPhase(Phase::home());
}

void AppModel::accessGranted() {
  setHasFullDiskAccess(true);
  if (phase_.kind() == Phase::Kind::needsAccess)
    setPhase(Phase::home());
}

void AppModel::handleURL(const QString &url) {
  const DeepLink link = DeepLink::parse(url.toStdString());
  if (!link.scheme || *link.scheme != "baylark")
    return;
  switch (phase_.kind()) {
  case Phase::Kind::welcome:
  case Phase::Kind::needsAccess:
    return;
  case Phase::Kind::scanning:
  case Phase::Kind::analyzing:
    if (link.host != "trends")
      return;
    break;
  case Phase::Kind::idle:
  case Phase::Kind::home:
  case Phase::Kind::ready:
  case Phase::Kind::failed:
    break;
  }
  handleLink(link.host);
}

void AppModel::handleLink(const std::optional<std::string> &host) {
  if (host == "trends") {
    setScreen(Screen::Kind::trends);
    return;
  }
  if (host == "reclaim") {
    switch (phase_.kind()) {
    case Phase::Kind::ready:
      setScreen(Screen::Kind::reclaim);
      return;
    case Phase::Kind::home:
      // The link asks for the reclaim screen: the scan it needs first ends there.
      setInitialScreen(Screen::Kind::reclaim);
      scan(env_.prefs->scanAtLaunchTarget(env_).value_or(env_.homeTarget()), false);
      return;
    default:
      setScreen(Screen::Kind::trends);
      return;
    }
  }
  // An unknown or absent host leads home, but a ready scan stays shown.
  if (phase_.kind() != Phase::Kind::ready)
    setPhase(Phase::home());
}

} // namespace baylark
