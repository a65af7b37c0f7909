#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ModelEnv.h"
#include "Prefs.h"
#include "RemovalGuard.h"
#include "TrashMover.h"
#include "core/finders/FakeCloud.h"
#include "support/FakeRunningApps.h"
#include "support/ManualExecutor.h"
#include "support/ScriptedScanner.h"

namespace bltest {

class FakeUserSession final : public baylark::UserSession {
public:
  std::string home = "/home/tester";
  std::string login = "tester";
  std::vector<std::string> languages{"en"};
  std::string current = "/home/tester/work";

  std::string homeFolder() const override { return home; }
  std::string loginName() const override { return login; }
  std::vector<std::string> preferredLanguages() const override { return languages; }
  std::string currentFolder() const override { return current; }
};

class FakeAccessProbe final : public baylark::AccessProbe {
public:
  bool granted = true;
  bool gate = true;
  bool hasFullDiskAccess() const override { return granted; }
  bool hasGate() const override { return gate; }
};

class FakeVolumeSource final : public baylark::VolumeSource {
public:
  std::vector<baylark::VolumeInfo> volumes;
  std::string startup = "/";
  std::string startupName = "Computer";

  std::vector<baylark::VolumeInfo> mountedVolumes() const override { return volumes; }
  std::optional<baylark::VolumeInfo> volumeAt(const std::string &path) const override;
  std::string startupVolumePath() const override { return startup; }
};

// Scripted feed results and catalogs. Each update() takes the next scripted result
// (notModified when none is left) and counts the call; the catalog calls give the set catalogs.
// Safe from any thread.
class FakeRuleSource final : public baylark::RuleSource {
public:
  void script(std::vector<baylark::RuleFeedStore::UpdateResult> results);
  void setCurrent(std::optional<baylark::RuleCatalog> catalog);
  void setBundled(std::optional<baylark::RuleCatalog> catalog);
  int updates() const;

  baylark::RuleFeedStore::UpdateResult update() override;
  std::optional<baylark::RuleCatalog>
  currentCatalog(const std::vector<std::string> &languages) override;
  std::optional<baylark::RuleCatalog>
  bundledCatalog(const std::vector<std::string> &languages) override;

private:
  mutable std::mutex lock_;
  std::deque<baylark::RuleFeedStore::UpdateResult> results_;
  std::optional<baylark::RuleCatalog> current_;
  std::optional<baylark::RuleCatalog> bundled_;
  int updates_ = 0;
};

// Refuses every move: the model's tests never move anything to a Trash. Counts the asks.
class RefusingTrash final : public baylark::TrashMover {
public:
  baylark::TrashResult moveToTrash(const std::string &path,
                                   const baylark::RemovalGuard &guard) override;
  baylark::TrashResult restore(const std::string &trashedPath,
                               const std::string &destination) override;
  std::atomic<int> calls{0};
};

// The installed tools: a name found here resolves to "/opt/tools/<name>"; every lookup counts.
struct FakeTools {
  std::set<std::string> installed;
  std::atomic<int> lookups{0};
};

// The tool runs of the model: the real runner, each deadline cut to `deadline` seconds when it is
// above 0 (so a test waits seconds, not minutes); every run is logged with what was asked. A
// tool's question before its run is the real runner's too, counted in `asks`, in the process's
// environment.
struct FakeToolRunner {
  struct Run {
    std::string executable;
    std::vector<std::string> arguments;
    double askedDeadline = 0;
    std::optional<std::string> workingDirectory;
  };
  std::atomic<double> deadline{0};
  std::atomic<int> asks{0};
  std::vector<Run> runs() const;
  int count() const;
  void log(Run run);

private:
  mutable std::mutex lock_;
  std::vector<Run> runs_;
};

// The feedback and the ghost-space report of the model, counted; the report is `ghostReport`.
struct FakeFeedback {
  std::atomic<int> sounds{0};
  std::atomic<int> haptics{0};
  std::atomic<int> ghostCollections{0};
  std::atomic<int> storageSamples{0};
  baylark::GhostReport ghostReport;
};

// The removal guard a test's services are made with, as the application makes its own: `home`,
// the system's package lists (read once per test process) and the freedesktop Trash at
// `homeTrash` (the fake home's unless given).
std::shared_ptr<const baylark::RemovalGuard> guardFor(const std::string &home,
                                                      const std::string &homeTrash = {});

// A catalog of `rules` placeholder rules at `version`, to tell catalogs apart.
baylark::RuleCatalog catalogOf(int64_t version, int rules = 1);

// The fakes behind one ModelEnv, reachable by their own types for scripting.
struct FakeModelEnv {
  std::shared_ptr<ManualExecutor> executor;
  std::shared_ptr<FakeUserSession> user = std::make_shared<FakeUserSession>();
  std::shared_ptr<FakeAccessProbe> access = std::make_shared<FakeAccessProbe>();
  std::shared_ptr<FakeVolumeSource> volumes = std::make_shared<FakeVolumeSource>();
  std::shared_ptr<FakeRuleSource> rules = std::make_shared<FakeRuleSource>();
  std::shared_ptr<RefusingTrash> trash = std::make_shared<RefusingTrash>();
  // The test's settings file (under its fake $XDG_CONFIG_HOME), as the model reads it.
  std::shared_ptr<baylark::Prefs> prefs = std::make_shared<baylark::Prefs>();
  std::shared_ptr<ScriptedScanners> scanners = std::make_shared<ScriptedScanners>();
  std::vector<std::string> appNames; // the installed applications' names
  std::string journalFile;           // under the test's fake $XDG_DATA_HOME
  std::vector<std::string> arguments{"/usr/bin/baylark"};
  std::shared_ptr<FakeTools> tools = std::make_shared<FakeTools>();
  std::shared_ptr<std::atomic<bool>> reduceMotion = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<FakeToolRunner> runner = std::make_shared<FakeToolRunner>();
  // No application has a program folder, the host has no pretty name (its kernel's name is the
  // machine's). No application is listed or running, the desktop's Trash refuses, System Data
  // cannot be explained: a test that needs one of them replaces it in its ModelEnv.
  std::shared_ptr<FakeRunningApps> running = std::make_shared<FakeRunningApps>();
  std::shared_ptr<FakeFeedback> feedback = std::make_shared<FakeFeedback>();
  // The cloud copies: a sync service over a table (no roots until a test makes the folders),
  // the inspector's and evictor's tables and virtual time for the eviction's settle.
  std::shared_ptr<FakeUbiquitySource> ubiquity = std::make_shared<FakeUbiquitySource>();
  std::shared_ptr<FakeInspector> cloudInspector = std::make_shared<FakeInspector>();
  std::shared_ptr<RecordingEvictor> cloudEvictor = std::make_shared<RecordingEvictor>();
  std::shared_ptr<FakeClock> cloudClock = std::make_shared<FakeClock>();
  // The paths shown in the file manager, in order (main thread).
  std::shared_ptr<std::vector<std::string>> revealed = std::make_shared<std::vector<std::string>>();

  explicit FakeModelEnv(ManualExecutor::Work work = ManualExecutor::Work::inlined);
  ~FakeModelEnv();
  FakeModelEnv(const FakeModelEnv &) = delete;
  FakeModelEnv &operator=(const FakeModelEnv &) = delete;
  // The ModelEnv over these fakes, its removal guard made for the fake user's home as it is now.
  baylark::ModelEnv env() const;
};

} // namespace bltest
