#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ModelTypes.h"
#include "Rule.h"

namespace baylark {

// The nodes whose icons the Collector bar stacks: the last four, in collection order.
std::vector<int> lastIcons(const std::vector<int> &collector);
// Whether a change of the collected count enlarges the tray for a moment: only growth does,
// once per change, however many nodes arrived.
bool bumpsOnChange(size_t oldCount, size_t newCount);
// "%lld items".
std::string collectorCountText(size_t count);

// The first two blank-separated words of a command line, for the review sheet's chip.
std::string commandChip(const std::string &commandLine);
// How many collected nodes their tool deletes for good.
int permanentCount(const std::vector<int> &collector, const std::function<Removal(int)> &verdictOf);
// "%lld items are deleted for good by their tool and can’t be undone."; empty under 1.
std::string permanentWarning(int count);

// What freeing the Collector frees: the sizes of its nodes whose verdict lets them go. A node the
// review marks "Will be skipped" adds nothing.
uint64_t freeableBytes(const std::vector<int> &collector,
                       const std::function<uint64_t(int)> &sizeOf,
                       const std::function<Removal(int)> &verdictOf);

// The review sheet's word on the goal that filled the Collector: how much of it was found when
// that is less, and how many of the chosen items the rules ask to review first. Empty when there
// is nothing to say.
std::string goalNote(uint64_t goal, uint64_t found, size_t reviewed);

// The removal badge of one review row.
struct RemovalBadge {
  enum class Kind { none, command, blocked } kind = Kind::none;
  std::string chip;    // the command's two words
  std::string tooltip; // the plan's summary and the warning, or "Will be skipped"
  bool permanent = false;
  bool operator==(const RemovalBadge &) const = default;
};
RemovalBadge removalBadge(const Removal &verdict);

// Whether the review sheet frees on its button or Return: only with something collected that its
// verdict lets go (`collected` counts those), no removal running and removals not refused.
bool canFreeUp(size_t collected, bool removing, bool refused = false);
// Why nothing can be freed, said beside the free-up buttons while removals are refused (the
// settings cannot be read whole); empty otherwise.
std::string refusedReason(bool refused);

} // namespace baylark
