/*
 * Decides how one scanned node may go by a chain of checks: the guard's claim scope, the rule that
 * claims the node, the Trash folders and, if the verdict is still the Trash, the guard's removal
 * scope. A later check can turn a permitted removal into a blocked one, but a blocked verdict is
 * never loosened. Whether a rule only explains or offers removal is answered from the rule alone,
 * without a tree or guard.
 */
#include "RemovalVerdict.h"

#include "Kit/Wording.h"
#include "TrashFolders.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

Removal trash() { return {Removal::Trash{}}; }
Removal blocked(std::string message) {
  return {Removal::Blocked{std::move(message), std::nullopt}};
}

std::string localized(const char *english, const VerdictContext &context) {
  return baylark::localized(english, context.languages);
}

// A missing or unknown id ends in the Trash. A known plan without an executable follows its own
// fallback, and where that is not the Trash its summary becomes the reason shown.
Removal commandVerdict(const Rule &rule, const std::string &path, const VerdictContext &context) {
  if (!rule.action.id)
    return trash();
  const auto plan = BuiltInActions::plan(*rule.action.id, path, context.home, context.resolve);
  if (!plan)
    return trash(); // an id the action table does not know
  if (plan->executable)
    return {Removal::Command{*plan}};
  // The tool is not installed: the plan says whether the Trash is an acceptable way.
  if (plan->fallback == ActionPlan::Fallback::trash)
    return trash();
  return blocked(plan->localizedSummary(context.languages));
}

// The refusal is kept beside the message, which tells a guard's block from a rule's: blocked()
// leaves that field empty.
Removal refused(RemovalGuard::Refusal refusal, const VerdictContext &context) {
  // What the distribution installed is the system's space wherever it lies, as its own trees are.
  const bool systems = refusal == RemovalGuard::Refusal::systemFolder ||
                       refusal == RemovalGuard::Refusal::packageFile;
  const char *text = systems ? systemManagedReason : RemovalGuard::sentence(refusal);
  return {Removal::Blocked{localized(text, context), refusal}};
}

Removal rulesVerdict(const ScanTree *tree, const Categorizer *categorizer, int node,
                     const VerdictContext &context) {
  if (!categorizer)
    return trash();
  // The claim may come from a folder above: if a rule claims node 5 and node 8 lies inside it,
  // asking about 8 yields a claim on 5, so 8 goes to the Trash instead of running the rule's
  // command.
  const std::optional<RuleMatch> claim = categorizer->claim(node);
  // An item inside a claimed folder is not what the rule's action was written for.
  if (!claim || claim->node != node)
    return trash();
  const Rule &rule = claim->rule;
  switch (rule.action.type) {
  case Rule::Action::Kind::trash:
    return trash();
  case Rule::Action::Kind::command:
    return commandVerdict(rule, tree->path(node), context);
  case Rule::Action::Kind::app:
    if (rule.action.hint)
      return blocked(rule.action.hint->resolve(context.languages));
    return blocked(localized(ownAppReason, context));
  case Rule::Action::Kind::none:
    if (rule.explain)
      return blocked(rule.explain->resolve(context.languages));
    return blocked(localized(systemManagedReason, context));
  case Rule::Action::Kind::offload:
    // Only data marked keep is held back here; an offload rule with another safety level lets its
    // items go to the Trash.
    if (rule.safety == Safety::keep)
      return blocked(localized(offloadReason, context));
    return trash();
  }
  return trash();
}

} // namespace

bool onlyExplains(const Rule &rule) {
  switch (rule.action.type) {
  case Rule::Action::Kind::trash:
  case Rule::Action::Kind::offload:
    return false;
  case Rule::Action::Kind::command:
    // A command without an id counts as a removal, in line with commandVerdict, which sends it to
    // the Trash.
    return rule.action.id && BuiltInActions::onlyExplains(*rule.action.id);
  case Rule::Action::Kind::app:
  case Rule::Action::Kind::none:
    return true;
  }
  return false;
}

bool offersRemoval(const Rule &rule) { return rule.safety != Safety::keep && !onlyExplains(rule); }

Removal removalVerdict(const ScanTree *tree, const Categorizer *categorizer, int node,
                       const VerdictContext &context) {
  // The index is checked before anything uses it as a node, and the message stays empty.
  if (!tree || node < 0 || node >= tree->count() || !context.guard)
    return blocked({});
  const RemovalGuard &guard = *context.guard;
  const RemovalGuard::Place place =
      RemovalGuard::placeOf(*tree, node, realPath(tree->rootPath()).value_or(tree->rootPath()));
  if (const auto refusal = guard.check(place, RemovalGuard::Scope::claim))
    return refused(*refusal, context);
  Removal verdict = rulesVerdict(tree, categorizer, node, context);
  // The Trash is emptied, never moved again (its rule explains how), nor the folders holding it.
  const TrashFolders trashes(*tree, context.home);
  // Tested only while nothing blocks yet, so a reason the rule gave is not replaced by the general
  // Trash one.
  if (!verdict.blockedMessage() && trashes.holding(node))
    return blocked(localized(inTrashReason, context));
  if (!verdict.blockedMessage() && trashes.holdsHomeTrash(node))
    return blocked(localized(holdsTrashReason, context));
  // Asked last because it concerns Trash verdicts alone: a command has passed the claim scope and
  // is not held to this one.
  if (verdict.isTrash())
    if (const auto refusal = guard.check(place, RemovalGuard::Scope::removal))
      return refused(*refusal, context);
  return verdict;
}

} // namespace baylark
