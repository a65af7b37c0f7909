#include "WakeRule.h"

#include <algorithm>

#include "HibernationRecord.h"

namespace baylark {

std::string RestoreStep::commandLine() const {
  std::string line;
  for (const auto &[name, value] : environment)
    line += name + "=" + value + " ";
  line += tool;
  for (const std::string &argument : arguments)
    line += " " + argument;
  return line;
}

namespace restore_table {

std::vector<RestoreStep> steps(ArtefactKind kind, const std::set<std::string> &siblings,
                               const std::optional<std::string> &folder) {
  auto has = [&](const char *name) { return siblings.count(name) != 0; };
  switch (kind) {
  case ArtefactKind::nodeModules:
    if (has("pnpm-lock.yaml"))
      return {{"pnpm", {"install", "--frozen-lockfile"}}};
    if (has("yarn.lock"))
      return {{"yarn", {"install", "--frozen-lockfile"}}};
    if (has("bun.lock") || has("bun.lockb"))
      return {{"bun", {"install"}}};
    if (has("package-lock.json"))
      return {{"npm", {"ci"}}};
    return {{"npm", {"install"}}};
  case ArtefactKind::pythonVenv: {
    if (has("uv.lock"))
      return {{"uv", {"sync"}}};
    // Left to itself poetry makes the environment in its cache, not the .venv that went.
    if (has("poetry.lock"))
      return {{"poetry", {"install"}, {{"POETRY_VIRTUALENVS_IN_PROJECT", "true"}}}};
    const std::string environment = folder == "venv" ? "venv" : ".venv";
    std::vector<RestoreStep> result = {{"python3", {"-m", "venv", environment}}};
    if (has("requirements.txt"))
      result.push_back({environment + "/bin/pip", {"install", "-r", "requirements.txt"}});
    return result;
  }
  case ArtefactKind::cocoaPods:
    return {{"pod", {"install"}}};
  case ArtefactKind::flutterTool:
    return {{"flutter", {"pub", "get"}}};
  case ArtefactKind::rustTarget:
  case ArtefactKind::gradleCache:
  case ArtefactKind::nextBuild:
  case ArtefactKind::unityLibrary:
  case ArtefactKind::other:
    return {};
  }
  return {};
}

} // namespace restore_table

namespace {

bool listed(const std::vector<std::string> &list, const std::string &place) {
  return std::find(list.begin(), list.end(), place) != list.end();
}

const std::pair<std::string, std::string> *
pairOf(const std::vector<std::pair<std::string, std::string>> &pairs, const std::string &folder) {
  const auto found = std::find_if(pairs.begin(), pairs.end(),
                                  [&](const auto &pair) { return pair.first == folder; });
  return found == pairs.end() ? nullptr : &*found;
}

// "a", "a and b", "a, b and c".
std::string joined(const std::vector<std::string> &items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
  return text;
}

// Where in `steps` the record's unfinished wake stopped: the step its first command left names.
// Nothing when that wake is not this kind's (a wake stops at its first unfinished step, so no
// later kind began).
std::optional<size_t> stoppedAt(const HibernationRecord &record,
                                const std::vector<RestoreStep> &steps) {
  if (!record.wake || record.wake->commands.empty())
    return std::nullopt;
  for (size_t i = 0; i < steps.size(); ++i)
    if (steps[i].commandLine() == record.wake->commands.front())
      return i;
  return std::nullopt;
}

std::string undatedWords(const std::string &place) {
  return "this volume keeps no dates to tell whether " + place +
         " is what its last wake began or yours";
}

// The rebuild of `folder` by `steps`: what it writes, whether it goes on from what the record's
// unfinished wake left there (`stopped`, the step it stopped at, with `fromStop`), and what of the
// user's stands in its way.
WakeOutlook::Rebuild rebuildOf(const std::string &folder, std::vector<RestoreStep> steps,
                               std::optional<size_t> stopped, bool fromStop,
                               const WakeFacts &facts) {
  WakeOutlook::Rebuild rebuild;
  rebuild.folder = folder;
  rebuild.makes = placesMade(folder, steps, facts.workspaceModules);
  if (fromStop && stopped)
    steps.erase(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(*stopped));
  rebuild.steps = std::move(steps);
  rebuild.continuesLastWake = stopped.has_value();
  for (const std::string &place : rebuild.makes) {
    if (place == folder || !listed(facts.standing, place))
      continue;
    // What the unfinished wake began writing (npm ci's node_modules in a workspace) is its own.
    if (stopped && listed(facts.madeSinceWake, place))
      continue;
    if (stopped && listed(facts.undated, place)) {
      if (rebuild.unclear.empty())
        rebuild.unclear = undatedWords(place);
      continue;
    }
    rebuild.inTheWay.push_back(place);
  }
  if (rebuild.unclear.empty() && !facts.workspacesUnknown.empty() &&
      writesWorkspaces(rebuild.steps))
    rebuild.unclear = facts.workspacesUnknown;
  return rebuild;
}

} // namespace

std::string WakeOutlook::Rebuild::whyLeftToUser() const {
  if (!inTheWay.empty())
    return "it would write over " + joined(inTheWay) +
           (inTheWay.size() == 1 ? ", which is" : ", which are") + " already there";
  return unclear;
}

std::vector<std::string> WakeOutlook::foldersWith(WakeFate fate) const {
  std::vector<std::string> list;
  for (const Folder &each : folders)
    if (each.fate == fate)
      list.push_back(each.folder);
  return list;
}

std::vector<RestoreStep> WakeOutlook::steps() const {
  std::vector<RestoreStep> all;
  for (const Rebuild &rebuild : rebuilds)
    if (!rebuild.leftToUser())
      all.insert(all.end(), rebuild.steps.begin(), rebuild.steps.end());
  return all;
}

bool writesWorkspaces(const std::vector<RestoreStep> &steps) {
  return std::any_of(steps.begin(), steps.end(), [](const RestoreStep &step) {
    return step.tool == "npm" || step.tool == "yarn" || step.tool == "bun";
  });
}

std::vector<std::string> placesMade(const std::string &folder,
                                    const std::vector<RestoreStep> &steps,
                                    const std::vector<std::string> &workspaceModules) {
  std::vector<std::string> places{folder};
  const auto add = [&](const std::string &place) {
    if (!listed(places, place))
      places.push_back(place);
  };
  for (const RestoreStep &step : steps) {
    if (step.tool == "python3" && step.arguments.size() == 3 && step.arguments[1] == "venv")
      add(step.arguments[2]);
    if (step.tool == "uv" || step.tool == "poetry")
      add(".venv");
  }
  if (writesWorkspaces(steps))
    for (const std::string &modules : workspaceModules)
      add(modules);
  return places;
}

WakeOutlook wakeOutlook(const HibernationRecord &record, const WakeFacts &facts,
                        const std::set<std::string> &siblings) {
  WakeOutlook outlook;
  std::set<ArtefactKind> kinds;
  for (const HibernationRecord::Entry &entry : record.entries) {
    WakeOutlook::Folder folder;
    folder.folder = entry.folder;
    std::vector<RestoreStep> steps = restore_table::steps(entry.kind, siblings, entry.folder);
    const std::optional<size_t> stopped = stoppedAt(record, steps);
    const bool stands = listed(facts.standing, entry.folder);
    // What the unfinished wake began is its own, not the user's: made since it started, or,
    // where the volume cannot date it, left to the user rather than taken for theirs.
    const bool begun = stands && stopped && listed(facts.madeSinceWake, entry.folder);
    const bool undatable = stands && stopped && listed(facts.undated, entry.folder);
    const auto *left = pairOf(facts.leftInTrash, entry.folder);
    if (stands && !begun && !undatable) {
      folder.fate = WakeFate::alreadyThere;
      folder.copyInTrash = listed(facts.inTrash, entry.folder) || left;
    } else if (!stands && listed(facts.inTrash, entry.folder)) {
      folder.fate = WakeFate::putBack;
    } else {
      folder.fate = WakeFate::rebuild;
      if (left) {
        folder.copyInTrash = true;
        folder.from = left->second;
      }
      if (const auto *refused = pairOf(facts.cannotComeBack, entry.folder))
        folder.cannotComeBack = refused->second;
      // One set of commands per kind, made for the kind's first folder to rebuild.
      if (kinds.insert(entry.kind).second && !steps.empty()) {
        WakeOutlook::Rebuild rebuild =
            rebuildOf(entry.folder, std::move(steps), stopped, begun || undatable, facts);
        rebuild.resumes = begun;
        if (undatable)
          rebuild.unclear = undatedWords(entry.folder);
        outlook.rebuilds.push_back(std::move(rebuild));
      }
    }
    outlook.folders.push_back(std::move(folder));
  }
  return outlook;
}

} // namespace baylark
