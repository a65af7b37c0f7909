/*
 * Turns storage figures into desktop notifications. Low space and the weekly digest test their own
 * thresholds first, while the growth warning leaves that to its caller. Each then words its
 * message and goes through post(), which checks the switch and the recorded dates, stores the new
 * date and hands the message over. Callers can therefore report the same condition repeatedly.
 */
#include "Notifier.h"

#include <cmath>

#include "Bytes.h"
#include "Prefs.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

constexpr char threadIdentifier[] = "baylark";

} // namespace

Notifier::Notifier(std::shared_ptr<Prefs> prefs, std::shared_ptr<NotificationCenter> center,
                   std::function<int64_t()> now)
    : prefs_(std::move(prefs)), center_(std::move(center)), now_(std::move(now)) {}

void Notifier::post(const std::string &identifier, const std::string &title,
                    const std::string &body, const std::string &link, double minimumInterval) {
  if (!prefs_->notificationsEnabled())
    return;
  const int64_t now = now_();
  auto sent = prefs_->notificationsSent();
  if (const auto last = sent.find(identifier); last != sent.end()) {
    // A date in the future would silence the notification until the clock got there.
    const bool inFuture = last->second > now;
    // With the 259'200 s interval, a message sent 259'199 s ago is held back and one sent 259'200
    // s ago goes out again.
    if (!inFuture && static_cast<double>(now - last->second) < minimumInterval)
      return;
  }
  // Recorded before the hand-over, whether or not the desktop shows it.
  sent[identifier] = now;
  prefs_->setNotificationsSent(sent);
  if (center_)
    center_->add({identifier, title, body, link, threadIdentifier});
}

void Notifier::lowSpace(uint64_t available, uint64_t total, const std::string &volumeName) {
  if (total == 0)
    return;
  // A 500 GB disk warns below 50 GB, its tenth; a 100 GB disk warns below 10 GB, because the floor
  // is not applied under 200 GB.
  const auto tenth = static_cast<uint64_t>(std::trunc(static_cast<double>(total) * 0.1));
  const uint64_t threshold =
      total < lowSpaceFloorFromTotal || tenth > lowSpaceFloor ? tenth : lowSpaceFloor;
  if (available >= threshold)
    return;
  post("low-space", volumeName + " is almost full",
       "Only " + Bytes::format(available) +
           " left. Baylark can show you what\u2019s safe to remove.",
       "baylark://reclaim", lowSpaceInterval);
}

void Notifier::runawayGrowth(const std::string &path, int64_t bytes, double spanSeconds) {
  // A negative count would wrap to a huge unsigned number, so it becomes 0.
  const uint64_t growth = bytes > 0 ? static_cast<uint64_t>(bytes) : 0;
  // Rounded to the nearest day: 35 hours give 1 and read "today", 36 hours give 2 and read "in 2
  // days".
  const auto days = static_cast<int64_t>(std::llround(spanSeconds / 86'400));
  const std::string span = days <= 1 ? " today" : " in " + std::to_string(days) + " days";
  // The path is part of the identifier, so a warning about one folder does not silence another's.
  post("runaway:" + path, lastPathComponent(path) + " grew by " + Bytes::format(growth) + span,
       "That\u2019s unusually fast. Open Baylark to see what\u2019s inside.", "baylark://trends",
       runawayInterval);
}

void Notifier::weeklyDigest(const StorageHistory &history) {
  const auto scans = prefs_->lastScans();
  if (scans.empty())
    return;
  const uint64_t reclaimable = scans.front().reclaimable;
  if (reclaimable < weeklyMinimum)
    return;
  const auto days = history.daysUntilFull(now_());
  const std::string body =
      days ? forecastSentence(*days)
           : std::string("Caches and leftovers Baylark can remove for you, with Undo.");
  post("weekly", Bytes::format(reclaimable) + " can be freed safely", body, "baylark://reclaim",
       weeklyInterval);
}

std::string Notifier::forecastSentence(int64_t days) {
  return "At this pace your disk will be full in about " + std::to_string(days) + " days.";
}

} // namespace baylark
