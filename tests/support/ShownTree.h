#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppModel.h"
#include "ArrangeModel.h"
#include "Rule.h"
#include "ScanTree.h"

namespace bltest {

// A rule for tests of the model: matched by path, with the given safety and action.
inline baylark::Rule
makeRule(std::string id, baylark::Safety safety,
         baylark::Rule::Action::Kind action = baylark::Rule::Action::Kind::trash,
         std::optional<std::string> actionID = std::nullopt, std::string category = "dev.node") {
  baylark::Rule rule;
  rule.id = std::move(id);
  rule.title = baylark::LocalizedText::english(rule.id);
  rule.category = std::move(category);
  rule.safety = safety;
  rule.match = baylark::Rule::Match::path("~/" + rule.id);
  rule.action.type = action;
  rule.action.id = std::move(actionID);
  return rule;
}

// Puts a finished tree in the model as a scan leaves it: the tree, its matches, their
// categoriser and the ready phase, without scanning.
inline void showTree(baylark::AppModel &model, std::shared_ptr<baylark::ScanTree> tree,
                     std::vector<baylark::RuleMatch> matches = {}) {
  bltest::arrange(model)
      .setTree(tree)
      .setMatches(matches)
      .setCategorizer(std::make_shared<baylark::Categorizer>(tree, matches))
      .setPhase(baylark::Phase::ready());
}

} // namespace bltest
