/*
 * Reads a project's package.json and turns its "workspaces" globs into the node_modules paths of
 * the matching folders, relative to the project folder. workspaceModules parses the manifest,
 * globsOf pulls out the patterns, and one Expansion resolves them component by component,
 * collecting matches across the globs. Folder lookups start from the held project descriptor, not
 * from a path. An absent manifest or no "workspaces" key gives an empty list, while an unreadable
 * form or an exceeded limit gives an error text instead of a partial list.
 */
#include "NodeWorkspaces.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <fnmatch.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "TextSplit.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

namespace baylark {

namespace {

using Found = Expected<std::vector<std::string>, std::string>;

// Far above any real package.json, and the most a look walks for one project's globs.
constexpr size_t readLimit = size_t(4) << 20;
constexpr size_t mostEntries = 20000;
// Levels that "**" descends: depth 0 is the starting folder itself, so matches lie at most 16
// levels below it.
constexpr size_t deepest = 16;

// An empty folder stands for the project itself. Joining it must not yield "/name", because openat
// and fstatat ignore the descriptor for an absolute path.
std::string below(const std::string &folder, const std::string &name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The expansion of a project's globs in the project folder held; `error` says why it stopped.
class Expansion {
public:
  explicit Expansion(int project) : project_(project) {}

  void add(const std::vector<std::string> &components) {
    std::vector<std::string> folders{""};
    for (const std::string &component : components) {
      std::vector<std::string> next;
      for (const std::string &folder : folders)
        step(folder, component, next);
      folders = std::move(next);
      if (!error.empty())
        return;
    }
    for (const std::string &folder : folders)
      if (!folder.empty() && std::find(found.begin(), found.end(), folder) == found.end())
        found.push_back(folder);
  }

  std::vector<std::string> found;
  std::string error;

private:
  // The folders of `folder` (entries that lead to one, links too), or none.
  std::vector<std::string> folders(const std::string &folder) {
    std::vector<std::string> names;
    const int held = ::openat(project_, folder.empty() ? "." : folder.c_str(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or listed counts as having no subfolders; `error` stays
    // empty.
    if (held < 0)
      return names;
    const UniqueFd closing(held);
    for (const std::string &name : listFolder(held).value_or(std::vector<std::string>{})) {
      // Counts every entry, plain files too, before its type is known.
      if (++seen_ > mostEntries) {
        error = "its workspaces are more folders than Baylark looks through";
        return {};
      }
      struct stat facts {};
      // Flag 0 follows links, so a link to a folder passes and a dangling one is dropped.
      if (::fstatat(held, name.c_str(), &facts, 0) == 0 && S_ISDIR(facts.st_mode))
        names.push_back(name);
    }
    std::sort(names.begin(), names.end()); // as npm lists them, whatever the folder's order
    return names;
  }

  bool isLink(const std::string &path) const {
    struct stat facts {};
    return ::fstatat(project_, path.c_str(), &facts, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISLNK(facts.st_mode);
  }

  void step(const std::string &folder, const std::string &component,
            std::vector<std::string> &next) {
    if (component == "**") {
      // Any depth below, never into node_modules or through a link (as npm's glob walks).
      std::vector<std::string> level{folder};
      for (size_t depth = 0; depth <= deepest && !level.empty() && error.empty(); ++depth) {
        std::vector<std::string> deeper;
        for (const std::string &each : level) {
          next.push_back(each);
          // A link is kept as a match but not descended into, which keeps a link to a parent from
          // looping.
          if (!each.empty() && isLink(each))
            continue;
          for (const std::string &name : folders(each))
            if (name != "node_modules" && name.front() != '.')
              deeper.push_back(below(each, name));
        }
        level = std::move(deeper);
      }
      return;
    }
    // A component without wildcards is looked up directly, so it lists nothing and can name a
    // hidden folder.
    if (component.find_first_of("*?[") == std::string::npos) {
      struct stat facts {};
      const std::string path = below(folder, component);
      if (::fstatat(project_, path.c_str(), &facts, 0) == 0 && S_ISDIR(facts.st_mode))
        next.push_back(path);
      return;
    }
    // FNM_PERIOD keeps "*" from matching names such as ".git".
    for (const std::string &name : folders(folder))
      if (::fnmatch(component.c_str(), name.c_str(), FNM_PERIOD) == 0)
        next.push_back(below(folder, name));
  }

  int project_;
  // Never reset, so the limit covers all globs of one project together.
  size_t seen_ = 0;
};

// The globs of "workspaces": a list, or an object holding one under "packages".
std::optional<std::vector<std::string>> globsOf(const nlohmann::json &workspaces) {
  // The contains test must come first: operator[] on a const object requires the key to exist. An
  // object without "packages" falls through and fails the array test.
  const nlohmann::json &list = workspaces.is_object() && workspaces.contains("packages")
                                   ? workspaces["packages"]
                                   : workspaces;
  if (!list.is_array())
    return std::nullopt;
  std::vector<std::string> globs;
  for (const nlohmann::json &glob : list) {
    if (!glob.is_string())
      return std::nullopt;
    globs.push_back(glob.get<std::string>());
  }
  return globs;
}

} // namespace

Found workspaceModules(const HeldFolder &project) {
  int error = 0;
  const auto text = readWholeFile(descriptorPath(project.fd.get()) + "/package.json", &error,
                                  readLimit, FinalLink::follow);
  if (!text) {
    // Only a missing file means no workspaces; other read failures are reported.
    if (error == ENOENT)
      return std::vector<std::string>{};
    return "its package.json could not be read to find its workspaces (" + readFailureText(error) +
           ")";
  }
  // With exceptions turned off, bad JSON comes back as a discarded value.
  const nlohmann::json manifest = nlohmann::json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return std::string("its package.json does not read as one, so its workspaces are unknown");
  if (!manifest.contains("workspaces"))
    return std::vector<std::string>{};
  const auto globs = globsOf(manifest["workspaces"]);
  if (!globs)
    return std::string("its package.json names its workspaces in a form Baylark does not read");
  Expansion expansion(project.fd.get());
  for (const std::string &glob : *globs) {
    // An exclusion only narrows the places; looking at more of them is the safe side.
    if (glob.empty() || glob.front() == '!')
      continue;
    std::vector<std::string> components;
    for (const std::string &component : splitKeepingEmpty(glob, '/'))
      if (!component.empty() && component != ".")
        components.push_back(component);
    // One such glob refuses the whole result, even if earlier globs matched.
    if (glob.front() == '/' ||
        std::find(components.begin(), components.end(), "..") != components.end())
      return std::string("its workspaces reach outside the project");
    expansion.add(components);
    if (!expansion.error.empty())
      return expansion.error;
  }
  // Existence of each node_modules is not checked here; these are candidates.
  std::vector<std::string> modules;
  for (const std::string &folder : expansion.found)
    modules.push_back(folder + "/node_modules");
  return modules;
}

} // namespace baylark
