#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "NotificationCenter.h"
#include "StorageHistory.h"

namespace baylark {

class Prefs;

// The storage monitor's three notifications: the startup volume almost full, a watched folder
// growing fast, and the weekly reminder of what the last scan found reclaimable. Nothing is
// posted unless "notificationsEnabled" is on; "notificationsSent" rate-limits each identifier.
// Holds no state of its own beyond its services. Main thread.
class Notifier {
public:
  static constexpr uint64_t lowSpaceFloor = 20'000'000'000;
  // Below this total the floor alone would be most of a small disk: the tenth alone applies.
  static constexpr uint64_t lowSpaceFloorFromTotal = 200'000'000'000;
  static constexpr double lowSpaceInterval = 259'200; // 3 days
  static constexpr double runawayInterval = 604'800;  // 7 days, per folder
  static constexpr double weeklyInterval = 604'800;
  static constexpr uint64_t weeklyMinimum = 5'000'000'000;

  // `now` gives the wall clock in seconds since 1970; `center` may be null (nothing is shown).
  // The master switch, the sent dates and the last scans are `prefs`'.
  Notifier(std::shared_ptr<Prefs> prefs, std::shared_ptr<NotificationCenter> center,
           std::function<int64_t()> now);

  // Posts unless switched off or the identifier was posted less than `minimumInterval` ago. A
  // recorded date later than now (a clock set back, an edited file) counts as never sent.
  void post(const std::string &identifier, const std::string &title, const std::string &body,
            const std::string &link, double minimumInterval);
  // Warns when less than a tenth of the disk is available, and on a disk of 200 GB or more also
  // when less than the 20 GB floor is (a tenth of such a disk is at least the floor anyway).
  void lowSpace(uint64_t available, uint64_t total, const std::string &volumeName);
  // `spanSeconds`: how long the growth took, between the two measurements compared; the title
  // says "today" for about a day and the number of days beyond.
  void runawayGrowth(const std::string &path, int64_t bytes, double spanSeconds = 86'400);
  // From the most recent remembered scan and the forecast of `history` now.
  void weeklyDigest(const StorageHistory &history);
  static std::string forecastSentence(int64_t days);

private:
  std::shared_ptr<Prefs> prefs_;
  std::shared_ptr<NotificationCenter> center_;
  std::function<int64_t()> now_;
};

} // namespace baylark
