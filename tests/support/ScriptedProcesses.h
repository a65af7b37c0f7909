/*
 * Answers process queries from a map keyed by pid that a test fills directly. The lookups of
 * facts, Flatpak ids and environments go through at(), so a pid that is not in the map throws
 * std::out_of_range instead of giving empty values. A test can compare the counters before and
 * after a step to see whether the code under test asked again.
 */
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ProcessSource.h"

namespace bltest {

// Processes held in memory with their facts, environments and Flatpak ids, and no descriptors;
// counts the reads of facts and of environments.
class ScriptedProcesses final : public baylark::ProcessSource {
public:
  struct Process {
    baylark::ProcessFacts facts;
    std::map<std::string, std::string> environment;
    std::string flatpak;
  };
  std::map<int32_t, Process> processes;
  // Mutable because the const overrides below count their own calls.
  mutable int factReads = 0;
  mutable int environmentReads = 0;

  // The map is ordered, so the pids come in ascending order.
  std::vector<int32_t> allProcessIDs() const override {
    std::vector<int32_t> pids;
    pids.reserve(processes.size());
    for (const auto &[pid, process] : processes)
      pids.push_back(pid);
    return pids;
  }
  Listing listDescriptors(int32_t, std::vector<baylark::DescriptorFacts> &) const override {
    return Listing::refused;
  }
  std::string descriptorPath(int32_t, int32_t) const override { return {}; }
  baylark::ProcessFacts facts(int32_t pid) const override {
    ++factReads;
    return processes.at(pid).facts;
  }
  std::string flatpakAppID(int32_t pid) const override { return processes.at(pid).flatpak; }
  std::optional<std::string> environmentValue(int32_t pid, const std::string &name) const override {
    ++environmentReads;
    const auto &environment = processes.at(pid).environment;
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional(found->second);
  }
  std::map<std::string, std::string>
  environmentValues(int32_t pid, const std::vector<std::string> &names) const override {
    // One batch counts as one read however many names it asks for, so three names here add 1,
    // while three environmentValue calls add 3. Names that are not set are left out of the result.
    ++environmentReads;
    std::map<std::string, std::string> values;
    const auto &environment = processes.at(pid).environment;
    for (const std::string &name : names)
      if (const auto found = environment.find(name); found != environment.end())
        values.insert(*found);
    return values;
  }
};

} // namespace bltest
