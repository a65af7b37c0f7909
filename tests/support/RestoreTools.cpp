/*
 * Stands in for package managers by changing files in the folder they are said to run in; no
 * process is started. run picks a branch by tool name and arguments, and its "npm ci" branch asks
 * workspaceModules which further folders to clear before the npm branch makes new ones. The error
 * codes passed to the filesystem calls are not read, so a folder that is missing counts as nothing
 * to do. A call that matches no branch changes nothing and returns 0.
 */
#include "support/RestoreTools.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace bltest {

std::vector<std::string> RestoreTools::workspaceModules(const std::string &in) {
  std::vector<std::string> modules;
  std::error_code error;
  if (!fs::exists(in + "/package.json", error))
    return modules;
  // With exceptions turned off, malformed JSON parses to a discarded value, which is not an
  // object, so a broken manifest yields no modules instead of throwing.
  const auto manifest = nlohmann::json::parse(readFile(in + "/package.json"), nullptr, false);
  if (!manifest.is_object() || !manifest.contains("workspaces"))
    return modules;
  for (const auto &glob : manifest["workspaces"]) {
    const std::string pattern = glob.get<std::string>();
    if (pattern.size() > 2 && pattern.ends_with("/*")) {
      const std::string folder = in + "/" + pattern.substr(0, pattern.size() - 2);
      for (const auto &entry : fs::directory_iterator(folder, error))
        if (entry.is_directory(error))
          modules.push_back(entry.path().string() + "/node_modules");
    } else {
      modules.push_back(in + "/" + pattern + "/node_modules");
    }
  }
  return modules;
}

int RestoreTools::run(const std::string &tool, const std::vector<std::string> &arguments,
                      const std::map<std::string, std::string> &environment,
                      const std::string &in) const {
  std::error_code error;
  if (tool == "npm" && arguments == std::vector<std::string>{"ci"}) {
    fs::remove_all(in + "/node_modules", error);
    for (const std::string &modules : workspaceModules(in)) {
      // Removing a link would delete the link alone and leave its target full, so the entries are
      // deleted through it and the link stays.
      if (fs::is_symlink(modules, error)) {
        for (const auto &entry : fs::directory_iterator(modules, error))
          fs::remove_all(entry.path(), error);
      } else {
        fs::remove_all(modules, error);
      }
    }
  }
  if (tool == "npm") {
    makeDirs(in + "/node_modules");
    // The folder is made before this check, so a failed "ci" still leaves an empty node_modules
    // behind.
    if (offline)
      return 1;
    makeDirs(in + "/node_modules/.bin");
    return 0;
  }
  if (tool == "python3" && arguments.size() == 3) {
    const std::string environmentFolder = in + "/" + arguments[2];
    writeFile(environmentFolder + "/pyvenv.cfg", "home = /usr/bin (the wake's)\n");
    writeFile(environmentFolder + "/bin/pip", "#!/bin/sh\n");
    ::chmod((environmentFolder + "/bin/pip").c_str(), 0755);
    return 0;
  }
  if (tool == "pip") {
    writeFile(in + "/.venv/lib/site-packages/six.py", "# from requirements.txt\n");
    return 0;
  }
  if (tool == "poetry") {
    const auto inProject = environment.find("POETRY_VIRTUALENVS_IN_PROJECT");
    // Only the exact value "true" puts the environment in the project, and poetryElsewhere
    // overrules even that.
    const bool here =
        !poetryElsewhere && inProject != environment.end() && inProject->second == "true";
    writeFile((here ? in + "/.venv" : home + "/.cache/pypoetry/virtualenvs/proj-x") + "/pyvenv.cfg",
              "home = /usr/bin (poetry's)\n");
    return 0;
  }
  return 0;
}

} // namespace bltest
