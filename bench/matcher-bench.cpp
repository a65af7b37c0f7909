// Matching a catalog against a generated tree and against a real scan; prints time and matches.
//   matcher-bench [--nodes N] [--path P] [--catalog FILE] [--runs R]
// The generated tree (default 1,000,000 nodes, about a tenth of them 1-byte files) is written to
// a fresh folder under $TMPDIR (else /tmp), scanned, matched with that folder as the home
// folder, and removed. --path (default: the home folder) is scanned and matched as it is.
// The catalog is --catalog, else the shipped resources/rules.json, else a built-in sample.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskScanner.h"
#include "RuleMatcher.h"
#include "platform/Paths.h"

using namespace baylark;
using Clock = std::chrono::steady_clock;

namespace {

// Used when no shipped catalog exists: the kinds and roots a real catalog uses.
const char *sampleCatalog = R"({"version": 1, "rules": [
 {"id": "npm.cache", "title": "npm", "category": "dev.node", "safety": "safe",
  "match": {"type": "path", "path": "~/.npm/_cacache"}, "action": {"type": "command", "id": "npm.cacheClean"}},
 {"id": "pip.cache", "title": "pip", "category": "dev.python", "safety": "safe",
  "match": {"type": "path", "path": "~/.cache/pip"}, "action": {"type": "trash"}},
 {"id": "user.caches", "title": "caches", "category": "caches", "safety": "review",
  "match": {"type": "children", "path": "~/.cache"}, "action": {"type": "trash"}},
 {"id": "user.logs", "title": "logs", "category": "caches.logs", "safety": "review", "minAgeDays": 7,
  "match": {"type": "children", "path": "~/.local/state", "namePattern": "*.log"}, "action": {"type": "trash"}},
 {"id": "rust.toolchains", "title": "toolchains", "category": "dev.rust", "safety": "review", "keepNewest": 1,
  "match": {"type": "children", "path": "~/.rustup/toolchains"}, "action": {"type": "command", "id": "rustup.toolchainUninstall"}},
 {"id": "project.node_modules", "title": "node_modules", "category": "dev.node", "safety": "safe", "minAgeDays": 30,
  "match": {"type": "anywhere", "dirName": "node_modules", "siblingMarkers": ["package.json"]}, "action": {"type": "trash"}},
 {"id": "project.target", "title": "target", "category": "dev.rust", "safety": "safe",
  "match": {"type": "anywhere", "dirName": "target", "siblingMarkers": ["Cargo.toml"]}, "action": {"type": "command", "id": "cargo.clean"}},
 {"id": "project.venv", "title": "venv", "category": "dev.python", "safety": "review",
  "match": {"type": "anywhere", "dirName": ".venv"}, "action": {"type": "trash"}},
 {"id": "project.build", "title": "build", "category": "dev", "safety": "review",
  "match": {"type": "anywhere", "dirName": "build", "siblingMarkers": ["build.gradle", "CMakeLists.txt"]}, "action": {"type": "trash"}},
 {"id": "project.next", "title": ".next", "category": "dev.node", "safety": "safe",
  "match": {"type": "anywhere", "dirName": ".next", "siblingMarkers": ["package.json"]}, "action": {"type": "trash"}},
 {"id": "project.gradle", "title": ".gradle", "category": "dev.java", "safety": "safe",
  "match": {"type": "anywhere", "dirName": ".gradle", "siblingMarkers": ["settings.gradle"]}, "action": {"type": "trash"}},
 {"id": "project.pycache", "title": "__pycache__", "category": "dev.python", "safety": "safe",
  "match": {"type": "anywhere", "dirName": "__pycache__"}, "action": {"type": "trash"}},
 {"id": "ai.models", "title": "models", "category": "ai", "safety": "review",
  "match": {"type": "files", "extensions": ["gguf", "safetensors", "ckpt"], "minBytes": 1}, "action": {"type": "trash"}},
 {"id": "downloads.installers", "title": "installers", "category": "apps", "safety": "review",
  "match": {"type": "files", "extensions": ["deb", "rpm", "appimage", "iso"], "roots": ["~/Downloads"]}, "action": {"type": "trash"}},
 {"id": "user.logs.files", "title": "log files", "category": "caches.logs", "safety": "review", "minAgeDays": 30,
  "match": {"type": "files", "extensions": ["log"], "minBytes": 1}, "action": {"type": "trash"}}
]})";

// Reads the steady clock, which does not move when the system time is set, so a later reading is
// never before `start`. The result keeps its fraction of a millisecond.
double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A catalog named by the caller must load, or the program ends with status 1, so a mistyped path
// never yields figures for some other catalog. The default file may fail to load: control then
// falls through to the sample. The line printed tells which catalog the figures belong to.
RuleCatalog loadCatalog(const std::string &explicitPath) {
  const std::string path =
      explicitPath.empty() ? paths::resourcesFolder() + "/rules.json" : explicitPath;
  if (auto loaded = RuleCatalog::load(path)) {
    std::printf("catalog: %s (%zu rules)\n", path.c_str(), loaded->rules.size());
    return std::move(loaded).value();
  } else if (!explicitPath.empty()) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), loaded.error().message().c_str());
    std::exit(1);
  }
  auto sample = decodeJSONText<RuleCatalog>(sampleCatalog).value();
  std::printf("catalog: built-in sample (%zu rules; no %s)\n", sample.rules.size(), path.c_str());
  return sample;
}

// A file that cannot be opened ends the program, because the entry would be counted without
// existing. A failed write is only reported: the entry is there, just without its byte.
void makeFile(const std::string &path, bool withByte) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (withByte && ::write(fd, "x", 1) != 1)
    std::perror(path.c_str());
  ::close(fd);
}

// Makes one level only, so a parent has to be made before its children. An entry that already
// exists is accepted.
void makeDir(const std::string &path) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::exit(1);
  }
}

// A home-like tree: caches, logs, toolchains and many projects with dependency and build
// folders. Stops once `nodes` entries exist.
long generateTree(const std::string &home, long nodes) {
  // Starts at 1 for `home` itself, which the caller has already made.
  long made = 1;
  const auto dir = [&](const std::string &p) { makeDir(p), ++made; };
  // The count before this file decides its size: at 20 it gets a byte, at 21 it stays empty.
  // Folders advance the same count, so a multiple of ten that falls on a folder gives no byte.
  const auto file = [&](const std::string &p) { makeFile(p, made % 10 == 0), ++made; };
  // Parents stand before their children in this list. These ten folders are made without looking
  // at `nodes`, so even the smallest tree counts 11.
  for (const char *d :
       {"/.cache", "/.cache/pip", "/.npm", "/.npm/_cacache", "/.local", "/.local/state", "/.rustup",
        "/.rustup/toolchains", "/Downloads", "/Projects"})
    dir(home + d);
  // The limit is checked between rounds only, and a round adds 54 entries: two folders, 50 blobs,
  // a log and a download. With `nodes` at 12, the first round starts at 11 and ends at 65. All 40
  // rounds bring the count to 2,171.
  for (int i = 0; i < 40 && made < nodes; ++i) {
    dir(home + "/.cache/app" + std::to_string(i));
    for (int j = 0; j < 50; ++j)
      file(home + "/.cache/app" + std::to_string(i) + "/blob" + std::to_string(j));
    file(home + "/.local/state/run" + std::to_string(i) + ".log");
    dir(home + "/.rustup/toolchains/1." + std::to_string(60 + i) + ".0");
    file(home + "/Downloads/setup" + std::to_string(i) + (i % 2 ? ".deb" : ".pdf"));
  }
  // `kinds` and `markers` are paired by index, as `target` with `Cargo.toml` at 1, so a change to
  // the order or length of one needs the same in the other.
  static const char *kinds[] = {"node_modules", "target", ".venv", "build", "src"};
  static const char *markers[] = {"package.json", "Cargo.toml", "pyproject.toml", "CMakeLists.txt",
                                  "README.md"};
  static const char *exts[] = {".js", ".rs", ".py", ".log", ".o", ".gguf", ".txt", ""};
  // A full project adds 1,007 entries: its folder, its marker and five subfolders of 201 each. A
  // million nodes therefore take 991 projects, the last one cut short.
  for (long p = 0; made < nodes; ++p) {
    const std::string project = home + "/Projects/p" + std::to_string(p);
    dir(project);
    const int kind = static_cast<int>(p % 5);
    file(project + "/" + markers[kind]);
    for (int k = 0; k < 5 && made < nodes; ++k) {
      // Starts at the project's own kind and wraps round: project 1 gets target, .venv, build,
      // src, then node_modules. A full project holds all five but only one marker, so a rule that
      // asks for a sibling marker meets both hits and misses.
      const std::string sub = project + "/" + kinds[(kind + k) % 5];
      dir(sub);
      for (int d = 0; d < 8 && made < nodes; ++d) {
        const std::string deep = sub + "/d" + std::to_string(d);
        dir(deep);
        // Each full folder carries every extension three times, shifted by the folder's number: in
        // d2, f0 ends in .py and f5 has no extension.
        for (int f = 0; f < 24 && made < nodes; ++f)
          file(deep + "/f" + std::to_string(f) + exts[(f + d) % 8]);
      }
    }
  }
  // Can be more than `nodes`, since some entries are made without a check between them.
  return made;
}

void measure(const char *label, const RuleCatalog &catalog, const std::string &path,
             const std::string &home, int runs) {
  auto start = Clock::now();
  const auto tree = DiskScanner::scan(path, 4);
  std::printf("%s: scanned %s, %d nodes in %.0f ms\n", label, path.c_str(), tree->count(),
              millisecondsSince(start));
  // Built once, outside the timed part, with one current time, so every run judges ages against
  // the same moment.
  const RuleMatcher matcher(catalog, home, static_cast<int64_t>(std::time(nullptr)),
                            std::make_shared<const RemovalGuard>(home, nullptr));
  // Larger than any real time, so the first run replaces both.
  double best = 1e300, bestSweep = 1e300;
  std::size_t matches = 0;
  for (int r = 0; r < runs; ++r) {
    start = Clock::now();
    // The returned matches are a temporary, destroyed before the clock is read, so the time
    // includes freeing them.
    matches = matcher.match(*tree).size();
    best = std::min(best, millisecondsSince(start));
    start = Clock::now();
    (void)matcher.sweepMatches(*tree);
    // The two minimums are kept apart and may come from different runs, so their difference is not
    // the cost of any one run.
    bestSweep = std::min(bestSweep, millisecondsSince(start));
  }
  std::printf("%s: match %.1f ms (sweep alone %.1f ms), %zu matches, best of %d runs\n", label,
              best, bestSweep, matches, runs);
}

} // namespace

int main(int argc, char **argv) {
  long nodes = 1'000'000;
  int runs = 5;
  std::string path = paths::homeFolder(), catalogPath;
  // Takes options in pairs of name and value, and stops before a last argument that has no
  // partner.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--nodes")
      nodes = std::atol(argv[i + 1]);
    else if (option == "--path")
      path = argv[i + 1];
    else if (option == "--catalog")
      catalogPath = argv[i + 1];
    else if (option == "--runs")
      runs = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--nodes N] [--path P] [--catalog FILE] [--runs R]\n",
                   argv[0]);
      return 2;
    }
  }
  const RuleCatalog catalog = loadCatalog(catalogPath);

  // Zero skips the generated tree, and so does text that is no number, which `atol` turns into 0.
  if (nodes > 0) {
    const char *base = std::getenv("TMPDIR");
    // `mkdtemp` writes the real name over the six X's in place, so the string must be writable and
    // holds the folder's name afterwards.
    std::string folder = std::string(base && *base ? base : "/tmp") + "/bl-matcher-bench-XXXXXX";
    if (!::mkdtemp(folder.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    const auto start = Clock::now();
    const long made = generateTree(folder, nodes);
    std::printf("generated: %ld nodes in %s in %.0f ms\n", made, folder.c_str(),
                millisecondsSince(start));
    measure("generated", catalog, folder, folder, runs);
    std::error_code ec;
    // With an error code a failed removal does not throw, and the second measurement still runs.
    // Removing the tree first keeps it out of a scanned path that contains the temp folder.
    std::filesystem::remove_all(folder, ec);
  }
  // An empty `--path` skips this part. The home folder passed on stays the user's own even when
  // `--path` names another folder.
  if (!path.empty())
    measure("path", catalog, path, paths::homeFolder(), runs);
  return 0;
}
