#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ModelTypes.h"

namespace bltest {

// A removal by a tool: `executable` run with `arguments`, its plan summed up in English as
// `summary`.
inline baylark::Removal commandRemoval(std::string executable, std::vector<std::string> arguments,
                                       bool permanent, const char *summary) {
  baylark::ActionPlan plan;
  plan.executable = std::move(executable);
  plan.arguments = std::move(arguments);
  plan.isPermanent = permanent;
  plan.summary = baylark::LocalizedText::english(summary);
  return {baylark::Removal::Command{plan}};
}

} // namespace bltest
