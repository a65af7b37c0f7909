/*
 * Checks which node_modules folders `workspaceModules` names for a project, or the reason it gives
 * when it cannot name them. A single table drives the test: each row fills a fresh temporary
 * project, and sometimes a folder beside it, through its own `arrange` step. The loop then opens
 * the project as a held folder and passes that to the function. A row with an empty `why` expects
 * an exact list, and other rows expect an error that starts with `why`.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "NodeWorkspaces.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using namespace baylark;

namespace {

// What the wake looks at before a tool that clears every workspace's node_modules: each folder
// the globs name, as npm expands them, or why they cannot all be told. A package.json that cannot
// be read, or globs that leave the project, are never taken for "no workspaces".
TEST(NodeWorkspaces, TheGlobsAreExpandedInTheProjectOrTheWhyIsGiven) {
  using Modules = std::vector<std::string>;
  const struct {
    const char *name;
    // Both folders exist and are empty when this runs. It returns void because gtest's ASSERT
    // macros need that; a failed one leaves only the lambda, and the loop still goes on to the
    // look.
    std::function<void(const std::string &project, const std::string &outside)> arrange;
    // Relative to the project and compared in order. The node_modules folders need not exist: most
    // rows make only the workspace folder above them.
    Modules modules;
    std::string why; // empty: the modules are told
  } cases[] = {
      {"no package.json", [](const std::string &, const std::string &) {}, {}, ""},
      {"no workspaces",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"name\": \"app\"}");
       },
       {},
       ""},
      {"a star, files and hidden folders left out",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [\"./packages/*/\"]}");
         // Made before "a" though expected after it, so the list cannot just follow the order of
         // creation.
         bltest::makeDirs(p + "/packages/b");
         bltest::makeDirs(p + "/packages/a");
         bltest::makeDirs(p + "/packages/.cache");
         bltest::writeFile(p + "/packages/README.md", "");
       },
       {"packages/a/node_modules", "packages/b/node_modules"},
       ""},
      {"yarn's packages, an exclusion still looked at",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json",
                           "{\"workspaces\": {\"packages\": [\"libs/*\", \"!libs/old\"]}}");
         bltest::makeDirs(p + "/libs/old");
       },
       {"libs/old/node_modules"},
       ""},
      {"a workspace that is a link out of the project",
       [](const std::string &p, const std::string &outside) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [\"tools/*\"]}");
         bltest::makeDirs(outside + "/b");
         bltest::makeDirs(p + "/tools");
         ASSERT_EQ(::symlink((outside + "/b").c_str(), (p + "/tools/b").c_str()), 0);
       },
       {"tools/b/node_modules"},
       ""},
      {"any depth, never into node_modules",
       [](const std::string &p, const std::string &) {
         // "**" also matches no level at all, so "apps" itself is expected beside "apps/web" and
         // "apps/web/ui".
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [\"apps/**\"]}");
         bltest::makeDirs(p + "/apps/web/ui");
         bltest::makeDirs(p + "/apps/web/node_modules/dep");
       },
       {"apps/node_modules", "apps/web/node_modules", "apps/web/ui/node_modules"},
       ""},
      {"a package.json behind a link is read",
       [](const std::string &p, const std::string &outside) {
         bltest::writeFile(outside + "/package.json", "{\"workspaces\": [\"a\"]}");
         ASSERT_EQ(::symlink((outside + "/package.json").c_str(), (p + "/package.json").c_str()),
                   0);
         // The globs count from the project, not from the folder the linked package.json really
         // lies in.
         bltest::makeDirs(p + "/a");
       },
       {"a/node_modules"},
       ""},
      {"a glob leaving the project",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [\"packages/*\", \"../lib\"]}");
       },
       {},
       "its workspaces reach outside the project"},
      {"an absolute glob",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [\"/srv/lib\"]}");
       },
       {},
       "its workspaces reach outside the project"},
      {"workspaces in a form of no tool",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": \"packages/*\"}");
       },
       {},
       "its package.json names its workspaces in a form Baylark does not read"},
      {"not JSON",
       [](const std::string &p, const std::string &) {
         bltest::writeFile(p + "/package.json", "{\"workspaces\": [");
       },
       {},
       "its package.json does not read as one, so its workspaces are unknown"},
      {"a FIFO in its place never hangs the look",
       [](const std::string &p, const std::string &) {
         // A plain blocking open for reading would wait here for a writer that never comes.
         ASSERT_EQ(::mkfifo((p + "/package.json").c_str(), 0600), 0);
       },
       {},
       "its package.json could not be read to find its workspaces"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bltest::TempDir dir;
    const std::string project = dir / "project";
    bltest::makeDirs(project);
    bltest::makeDirs(dir / "outside");
    c.arrange(project, dir / "outside");
    const HeldFolder held{
        UniqueFd(::open(project.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), project};
    const auto found = workspaceModules(held);
    if (c.why.empty()) {
      ASSERT_TRUE(found) << found.error();
      EXPECT_EQ(*found, c.modules);
    } else {
      ASSERT_FALSE(found);
      // Only the start is compared, so the error may go on with further detail.
      EXPECT_EQ(found.error().substr(0, c.why.size()), c.why);
    }
  }
}

} // namespace
