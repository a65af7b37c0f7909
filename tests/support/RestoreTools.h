#pragma once
#include <map>
#include <string>
#include <vector>

namespace bltest {

// What the restore tools do to the project folder they run in, as the real ones do, for the wake
// tests' recording runners: "npm ci" deletes node_modules and every workspace's node_modules of
// package.json (the folder a workspace's link leads to emptied), then makes its own anew; "npm
// install" makes node_modules where it is missing; while `offline` npm leaves node_modules empty
// and fails. "python3 -m venv" writes its environment's configuration and pip; pip installs into
// the environment; poetry makes .venv only when told to keep it in the project, else its cache.
struct RestoreTools {
  std::string home;             // where poetry's cache is
  bool offline = false;         // the registry cannot be reached
  bool poetryElsewhere = false; // poetry's own configuration wins: always its cache

  // The tool's exit status.
  int run(const std::string &tool, const std::vector<std::string> &arguments,
          const std::map<std::string, std::string> &environment, const std::string &in) const;
  // The node_modules of each workspace package.json in `in` declares ("dir" or "dir/*").
  static std::vector<std::string> workspaceModules(const std::string &in);
};

} // namespace bltest
