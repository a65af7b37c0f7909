#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "AppModel.h"
#include "TrashMover.h"
#include "platform/Paths.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TempDir.h"
#include "support/TreeBuilder.h"

namespace bltest {

// A model over the real freedesktop Trash of the fake home and small shell-script tools: the
// tool lookup finds a name only among the scripts a test wrote.
class FreeingModelTest : public ::testing::Test {
protected:
  // Writes an executable shell script named `name` into the tools folder and returns its path.
  std::string writeTool(const std::string &name, const std::string &body) {
    const std::string path = toolDir / name;
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
    tools[name] = path;
    return path;
  }
  std::unique_ptr<baylark::AppModel> makeModel() {
    baylark::ModelEnv env = fakes.env();
    const std::string homeTrash = baylark::paths::xdgDataHome() + "/Trash";
    env.trash = trash ? trash : std::make_shared<baylark::FreedesktopTrash>(homeTrash, ::getuid());
    // The guard knows the Trash the model moves to, as the application's does.
    const auto *freedesktop = dynamic_cast<const baylark::FreedesktopTrash *>(env.trash.get());
    env.guard = guardFor(fakes.user->home, freedesktop ? freedesktop->homeTrashPath() : homeTrash);
    env.journalFile = journalFile.empty() ? stateDir / "journal.json" : journalFile;
    if (scanners)
      env.scanners = scanners;
    env.locateTool = [tools = &tools](const std::string &name,
                                      const std::string &) -> std::optional<std::string> {
      const auto found = tools->find(name);
      if (found == tools->end())
        return std::nullopt;
      return found->second;
    };
    env.runAction = [run = env.runAction, hook = &beforeTool](
                        const baylark::ActionPlan &plan, double timeout,
                        const baylark::HeldFolder *folder, const baylark::CancelTest &stop) {
      if (*hook)
        (*hook)(folder);
      return run(plan, timeout, folder, stop);
    };
    auto model = std::make_unique<baylark::AppModel>(env);
    fakes.executor->runUntilIdle();
    return model;
  }
  // A model that has just moved the files `names`, written under `root`, to the Trash in one
  // batch.
  std::unique_ptr<baylark::AppModel> freed(const std::vector<std::string> &names) {
    std::vector<TreeNode> nodes;
    for (const std::string &name : names) {
      writeFile(root / name, name);
      nodes.push_back(file(name, 100));
    }
    const auto tree = buildTree(root.path(), nodes);
    auto model = makeModel();
    showTree(*model, tree);
    std::vector<int> request;
    for (const std::string &name : names)
      request.push_back(*tree->find(root / name));
    model->freeItems(request);
    fakes.executor->runUntilIdle();
    return model;
  }

  TempDir root;
  TempDir toolDir;
  TempDir stateDir;
  std::string journalFile; // a journal of this test's own unless set
  FakeModelEnv fakes;
  std::shared_ptr<baylark::TrashMover> trash; // the fake home's Trash unless set
  baylark::ScanJobFactory scanners;           // the scripted ones unless set
  std::map<std::string, std::string> tools;
  // Called with the folder a tool is given, once the model found it again and just before the
  // tool starts.
  std::function<void(const baylark::HeldFolder *)> beforeTool;
};

} // namespace bltest
