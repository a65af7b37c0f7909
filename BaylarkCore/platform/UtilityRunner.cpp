/*
 * Packs a utility's path and arguments into one ProcessRequest with the runner's limits, then
 * folds what runProcess gives back into a UtilityRun.
 */
#include "platform/UtilityRunner.h"

#include "platform/ChildProcess.h"

namespace baylark {

ProcessUtilityRunner::ProcessUtilityRunner(double timeoutSeconds, size_t byteCap)
    : timeoutSeconds_(timeoutSeconds), byteCap_(byteCap) {}

UtilityRun ProcessUtilityRunner::run(const std::string &executable,
                                     const std::vector<std::string> &arguments) const {
  ProcessRequest request;
  request.executable = executable;
  request.arguments = arguments;
  request.environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
  request.byteCap = byteCap_;
  request.timeoutSeconds = timeoutSeconds_;
  request.discardStandardError = true;
  int launchError = 0;
  const auto run = runProcess(request, &launchError);
  // Without an errno the error becomes -1, because a launchError of 0 tells the caller that the
  // utility started.
  if (!run)
    return UtilityRun{"", launchError != 0 ? launchError : -1, false};
  return UtilityRun{run->output, 0, run->timedOut};
}

} // namespace baylark
