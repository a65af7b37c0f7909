#pragma once
#include <optional>
#include <string>
#include <vector>

#include "BuiltInActions.h"
#include "Categorizer.h"
#include "ModelTypes.h"
#include "RemovalGuard.h"
#include "ScanTree.h"

namespace baylark {

// What a removal verdict reads besides the tree and the categoriser.
struct VerdictContext {
  std::string home;
  std::vector<std::string> languages;   // the user's preferred languages, best first
  BuiltInActions::ToolResolver resolve; // finds an installed tool by name
  // The application's removal guard, asked early only to show the verdict.
  const RemovalGuard *guard = nullptr;
};

// How one node can go: by its tool's command, to the Trash, or not at all with the reason shown
// to the user. No side effects; safe on the main thread (one claim, at most one tool lookup, the
// resolved root, and the package lists once per process for a place outside home). Without a
// guard nothing goes.
// Nothing in a Trash folder (TrashFolders), nor a folder holding the home trash, goes anywhere:
// what the Trash holds is freed by emptying it.
// A node that is not an index of `tree` is blocked: nothing unknown is ever sent anywhere, nor
// anything the removal guard refuses (a tool's command is refused only the home folder, what
// holds it, the top level and mount points; the system's places stay its tool's to clean).
Removal removalVerdict(const ScanTree *tree, const Categorizer *categorizer, int node,
                       const VerdictContext &context);

// Whether the rule only explains how its space is freed: by its app or the system (an app or no
// action), or by the user as a built-in action says ("trash.empty": the Trash is emptied from
// Files). Its group is shown with its size and that explanation, never counted as found.
bool onlyExplains(const Rule &rule);
// Whether Baylark offers to remove what the rule claims: neither the user's own data (keep) nor
// what the rule only explains. Only then are its items collected.
bool offersRemoval(const Rule &rule);

// The reasons of blocked verdicts, English (also their keys in the "Localizable" table).
inline constexpr const char *ownAppReason = "Remove it from its own app.";
inline constexpr const char *systemManagedReason = "The system manages this space itself.";
inline constexpr const char *offloadReason = "This is your data: offload it instead (coming soon).";
inline constexpr const char *inTrashReason =
    "This is in the Trash already. Empty the Trash from Files when you are sure.";
inline constexpr const char *holdsTrashReason =
    "This folder holds the Trash. Empty the Trash from Files when you are sure.";

} // namespace baylark
