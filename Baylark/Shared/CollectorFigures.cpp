/*
 * Works out the numbers, sentences and yes-or-no answers the Collector's views show, as free
 * functions without state. Sizes and removal verdicts come in through callbacks, so nothing here
 * reads the tree or the model. The same verdict feeds the permanent count, the freeable total and
 * the row badge.
 */
#include "CollectorFigures.h"

#include "Bytes.h"
#include "Kit/Wording.h"
#include "RemovalGuard.h"

namespace baylark {

std::vector<int> lastIcons(const std::vector<int> &collector) {
  constexpr size_t shown = 4;
  // The sizes are unsigned, so the test keeps a short list from wrapping around: seven nodes start
  // at index 3, two nodes at 0.
  const size_t from = collector.size() > shown ? collector.size() - shown : 0;
  return {collector.begin() + static_cast<std::ptrdiff_t>(from), collector.end()};
}

bool bumpsOnChange(size_t oldCount, size_t newCount) { return newCount > oldCount; }

std::string collectorCountText(size_t count) {
  return filled(localized(countedKey("%lld item", "%lld items", count)), std::to_string(count));
}

std::string commandChip(const std::string &commandLine) {
  // Split at single blanks, as the command line was joined: empty parts count as words.
  const size_t first = commandLine.find(' ');
  if (first == std::string::npos)
    return commandLine;
  // With one blank in the text, second is npos and substr returns the whole line. "docker system
  // prune" has blanks at 6 and 13 and gives "docker system"; two blanks in a row end the chip
  // after an empty second word.
  const size_t second = commandLine.find(' ', first + 1);
  return commandLine.substr(0, second);
}

int permanentCount(const std::vector<int> &collector,
                   const std::function<Removal(int)> &verdictOf) {
  int count = 0;
  for (int node : collector) {
    const Removal verdict = verdictOf(node);
    if (const ActionPlan *plan = verdict.command(); plan && plan->isPermanent)
      ++count;
  }
  return count;
}

std::string permanentWarning(int count) {
  if (count < 1)
    return {};
  return filled(
      localized(countedKey("%lld item is deleted for good by its tool and can’t be undone.",
                           "%lld items are deleted for good by their tool and can’t be undone.",
                           static_cast<uint64_t>(count))),
      std::to_string(count));
}

uint64_t freeableBytes(const std::vector<int> &collector,
                       const std::function<uint64_t(int)> &sizeOf,
                       const std::function<Removal(int)> &verdictOf) {
  uint64_t total = 0;
  // A blocked node is skipped before its size is asked for, and a node listed twice counts twice.
  for (const int node : collector)
    if (!verdictOf(node).blockedMessage())
      total += sizeOf(node);
  return total;
}

std::string goalNote(uint64_t goal, uint64_t found, size_t reviewed) {
  std::string note;
  if (found < goal)
    note = localizedFormat("Found %@ of the %@ you asked for: Baylark knows of nothing else that "
                           "can go.",
                           {Bytes::format(found), Bytes::format(goal)});
  // The joining blank is added only after a shortfall sentence, so this sentence can also stand
  // alone.
  if (reviewed > 0)
    note += (note.empty() ? "" : " ") +
            filled(localized(countedKey("%lld chosen item is one to review first.",
                                        "%lld chosen items are ones to review first.", reviewed)),
                   std::to_string(reviewed));
  return note;
}

RemovalBadge removalBadge(const Removal &verdict) {
  // The command is asked for first, so it decides the badge before any blocked message; a verdict
  // with neither gets the default badge of kind none.
  if (const ActionPlan *plan = verdict.command())
    return {RemovalBadge::Kind::command, commandChip(plan->commandLine()),
            plan->localizedSummary() + " " + localized("Cannot be undone from Baylark."),
            plan->isPermanent};
  if (verdict.blockedMessage())
    return {RemovalBadge::Kind::blocked, {}, localized("Will be skipped"), false};
  return {};
}

bool canFreeUp(size_t collected, bool removing, bool refused) {
  return collected > 0 && !removing && !refused;
}

std::string refusedReason(bool refused) {
  return refused ? localized(RemovalGuard::sentence(RemovalGuard::Refusal::exclusionsUnread)) : "";
}

} // namespace baylark
