#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "Kit/Wording.h"
#include "VolumeInfo.h"

namespace baylark {

class AppModel;

// The headroom card's figures for one volume: room for the next system update, and whether the
// free share leaves the system room to stay fast. "Available" is availableForImportantUsage.
struct Headroom {
  // Debian's release notes ("Make sure you have sufficient space for the upgrade", in the chapter
  // on upgrading from the previous release) ask for room for the fetched packages in
  // /var/cache/apt/archives and for the larger upgraded system, both on the root volume in the
  // default layout, and leave the number to apt (apt -o APT::Get::Trivial-Only=true
  // full-upgrade). Measured with apt on Debian 12, a default GNOME desktop's packages come to
  // about 1 GB of archives and 3 GB installed above a base system; an upgrade fetches nearly all
  // of them anew and unpacks each beside its old files: 5 GB holds that with room to spare.
  static constexpr uint64_t updateNeed = 5'000'000'000;
  static constexpr uint64_t margin = 2'000'000'000;
  static constexpr double plentyShare = 0.15;
  static constexpr double tightShare = 0.10;

  enum class Tone { green, amber };
  struct Row {
    std::string symbol;
    Tone tone = Tone::green;
    std::string title;
    std::string subtitle;
    bool operator==(const Row &) const = default;
  };

  // Bytes missing for the update; 0 when there is enough.
  static uint64_t shortfall(const VolumeInfo &volume);
  // What the free-up button collects: the shortfall and the margin; nothing without a shortfall.
  static std::optional<uint64_t> goal(const VolumeInfo &volume);
  // available / total; 1 for a volume of 0 bytes.
  static double share(const VolumeInfo &volume);

  static Row updateRow(const VolumeInfo &volume, const TextContext &text);
  static Row headroomRow(const VolumeInfo &volume, const TextContext &text);
  // "Free Up <shortfall>", empty without a shortfall (then there is no button).
  static std::string freeUpLabel(const VolumeInfo &volume, const TextContext &text);

  // The button: with the startup disk scanned and analysed, the reclaim screen and the goal's
  // review at once; otherwise the goal waits for a fresh scan of the startup disk.
  static void freeUp(AppModel &model, uint64_t goal);
};

} // namespace baylark
