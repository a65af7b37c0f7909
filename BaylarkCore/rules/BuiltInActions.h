#pragma once
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "LocalizedText.h"

namespace baylark {

// How a tool removes one item. Never run through a shell: an absolute executable and whole
// arguments. A plan never hands its tool a path to resolve: it runs in the folder holding the
// item (found again along its road and held open) and names a place by its name there
// ("./old-env", "./Cargo.toml").
struct ActionPlan {
  enum class Fallback { trash, none };

  std::string actionID;
  std::optional<std::string> executable; // absent: nothing to run
  std::vector<std::string> arguments;    // without the program name
  Fallback fallback = Fallback::trash;   // what becomes of the item when nothing can run
  bool isPermanent = false;
  LocalizedText summary;
  // The variables the tool gets, made for it (ToolPin): absent, the application's own.
  std::optional<std::map<std::string, std::string>> environment{};

  bool operator==(const ActionPlan &) const = default;

  bool isRunnable() const { return executable.has_value(); }
  // The "Actions" strings table's text for the English summary, else the summary resolved.
  std::string localizedSummary(const std::vector<std::string> &preferredLanguages) const;
  std::string localizedSummary() const;
  // For messages only: the program's file name ("?" when absent) and the arguments, unquoted.
  std::string commandLine() const;
};

namespace BuiltInActions {

// The actions whose command receives the item's own name.
inline constexpr std::array<std::string_view, 8> nameActions{
    "simctl.deleteDevice", "avdmanager.delete",         "uv.pythonUninstall", "pyenv.uninstall",
    "rbenv.uninstall",     "rustup.toolchainUninstall", "lima.delete",        "vagrant.boxRemove"};

// The actions whose command receives a place, named beside the item in the folder holding it
// (the runtime's is looked up by its place in the simulator's own list).
inline constexpr std::array<std::string_view, 3> placeActions{"simctl.deleteRuntime",
                                                              "conda.envRemove", "cargo.clean"};

// Finds a tool by name (ActionRunner::locateTool with the home folder).
using ToolResolver = std::function<std::optional<std::string>(const std::string &toolName)>;

// The plan for one item, or nothing when the action id is not one of the table's 31. `resolve`
// is called at most once, for the row's tool, after the item passed the row's checks.
std::optional<ActionPlan> plan(const std::string &actionID, const std::string &path,
                               const std::string &home, const ToolResolver &resolve);

// The action runs nothing and has no other way ("trash.empty", "macports.reclaim"): its summary
// tells the user what to do instead, whatever the item.
bool onlyExplains(const std::string &actionID);

// Every action id of the table, in table order.
std::vector<std::string> actionIDs();

} // namespace BuiltInActions

} // namespace baylark
