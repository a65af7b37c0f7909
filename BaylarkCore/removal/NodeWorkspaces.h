#pragma once
#include <string>
#include <vector>

#include "Expected.h"
#include "ScannedPath.h"

namespace baylark {

// The node_modules of each workspace that a project's package.json declares ("workspaces": a list
// of globs, or yarn's {"packages": [...]}), relative to the project, the globs expanded in the
// project folder held as npm expands them (a workspace that is a link included): what npm ci,
// yarn install and bun install clear besides the project's own. Or why they cannot all be told,
// in words that follow ": ": a package.json that cannot be read, a glob that leaves the project,
// more folders than a look walks. No package.json: none. Blocking.
Expected<std::vector<std::string>, std::string> workspaceModules(const HeldFolder &project);

} // namespace baylark
