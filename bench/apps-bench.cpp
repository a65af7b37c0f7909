// The Uninstall Apps screen's rebuild: 500 apps against 1,500 scripted processes (the list's
// order, every row's texts and the one look at the processes that says which apps run; goal
// under 16 ms), the same look at this machine's live /proc beside `ps -e -o pid,exe`, and a sort
// of the 500 apps by name. Median of the runs (first argument, default 30).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "AppsFigures.h"
#include "BenchTiming.h"
#include "RunningSnapshot.h"
#include "platform/ChildProcess.h"
#include "support/ScriptedProcesses.h"

using namespace baylark;
using bltest::ScriptedProcesses;

namespace {

std::vector<InstalledApp> makeApps(int count) {
  std::vector<InstalledApp> apps;
  for (int i = 0; i < count; ++i) {
    InstalledApp app;
    app.name = "App " + std::to_string((i * 7919) % count);
    app.fileName = app.name;
    app.url = "/home/bench/Applications/" + app.name;
    app.desktopEntry =
        "/home/bench/.local/share/applications/org.bench.App" + std::to_string(i) + ".desktop";
    app.bundleIdentifier = "org.bench.App" + std::to_string(i);
    if (i % 5 != 0)
      app.bytes = 1000ull * static_cast<uint64_t>(i * 7919 % 100000);
    if (i % 3 != 0)
      app.lastUsed = 1'700'000'000 - int64_t(i) * 86'400;
    app.version = "1." + std::to_string(i % 10);
    app.isProtected = i % 10 == 9;
    apps.push_back(std::move(app));
  }
  return apps;
}

} // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  const double now = 1'700'000'000;
  const TextContext words;
  const std::vector<InstalledApp> apps = makeApps(500);

  // 1,500 processes: a third run programs of the apps' folders, a third were launched from their
  // entries, the rest are other programs.
  auto processes = std::make_shared<ScriptedProcesses>();
  const uid_t me = ::getuid();
  for (int pid = 100; pid < 1600; ++pid) {
    ScriptedProcesses::Process process;
    process.facts.uid = me;
    process.facts.realUid = me;
    const InstalledApp &app = apps[static_cast<size_t>(pid * 13) % apps.size()];
    if (pid % 3 == 0) {
      process.facts.executablePath = app.url + "/bin/program";
    } else if (pid % 3 == 1) {
      process.facts.executablePath = "/usr/bin/tool" + std::to_string(pid);
      process.environment["GIO_LAUNCHED_DESKTOP_FILE"] = app.desktopEntry;
      process.environment["GIO_LAUNCHED_DESKTOP_FILE_PID"] = std::to_string(pid);
    } else {
      process.facts.executablePath = "/usr/lib/other/daemon" + std::to_string(pid);
    }
    processes->processes[pid] = std::move(process);
  }
  double clock = 0;
  RunningSnapshot snapshot(std::make_shared<LinuxRunningApplications>(processes, me),
                           [&] { return clock; });

  AppsScreenState state;
  state.expanded = apps[3].url;
  size_t shown = 0, running = 0;
  const double rebuild = median(runs, [&] {
    snapshot.invalidate(); // every rebuild pays for its look at the processes
    const std::vector<size_t> visible = visibleApps(apps, state, now);
    const auto rows = appRows(
        apps, visible, state,
        [&](const InstalledApp &app) { return snapshot.isRunning(app, apps); }, now, words);
    const auto counts = countsText(apps, {}, state, words);
    const auto footer = footerText(apps, words);
    const AppsContent content = appsContent(apps, visible.size(), true, false, words);
    shown = rows.size();
    if (!counts || !footer || content.kind != AppsContent::Kind::list)
      std::abort(); // the fixture always shows all three
    running = static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [](const AppRow &row) { return row.running; }));
  });
  std::printf("rebuild of %zu apps (%zu rows, %zu running) over %zu processes: %.3f ms "
              "(goal under 16 ms)\n",
              apps.size(), shown, running, processes->processes.size(), rebuild);

  const double scripted = median(runs, [&] {
    snapshot.invalidate();
    snapshot.isRunning(apps[0], apps);
  });
  std::printf("  of which the look at the scripted processes: %.3f ms\n", scripted);

  std::vector<AppProcessMatch> matches;
  for (const InstalledApp &app : apps)
    matches.push_back(AppScanner::processMatch(app));
  const LinuxRunningApplications live;
  const size_t liveProcesses = LinuxProcessSource().allProcessIDs().size();
  const double look = median(runs, [&] { live.running(matches); });
  std::printf("live /proc look for %zu apps over %zu processes: %.3f ms\n", matches.size(),
              liveProcesses, look);
  int launchError = 0;
  const double ps = median(runs, [&] {
    ProcessRequest request;
    request.executable = "/usr/bin/ps";
    request.arguments = {"-e", "-o", "pid,exe"};
    request.environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    request.byteCap = 1 << 20;
    request.discardStandardError = true;
    runProcess(request, &launchError);
  });
  std::printf("ps -e -o pid,exe: %.3f ms%s\n", ps, launchError ? " (could not run)" : "");

  AppsScreenState byName;
  byName.sort = AppsSort::name;
  const double sort = median(runs, [&] { visibleApps(apps, byName, now); });
  std::printf("name sort of %zu apps: %.3f ms\n", apps.size(), sort);
  return 0;
}
