/*
 * Runs the copy program through ActionRunner with a fixed environment and a time limit, and turns
 * a failed start into an exception while an exit status or timeout is returned as data.
 */
#include "CompressionCopier.h"
#include "Utf8.h"

#include <cstring>

#include "ActionRunner.h"

namespace baylark::TransparentCompression {

CopierLaunchError::CopierLaunchError(int code)
    : std::runtime_error(std::strerror(code)), code(code) {}

CopierRun runCopier(const std::vector<std::string> &arguments, double timeoutSeconds,
                    const std::string &executable) {
  static const std::map<std::string, std::string> environment{{"PATH", "/usr/bin:/bin"},
                                                              {"LANG", "C"}};
  auto execution = ActionRunner::execute(executable, arguments, environment, std::nullopt,
                                         copierOutputTail, timeoutSeconds);
  if (!execution)
    throw CopierLaunchError(execution.error().code);
  // The output is repaired after it was cut to its tail, since a cut at a byte count can split a
  // multi-byte character.
  return CopierRun{execution->status, repairUtf8(execution->output), execution->timedOut};
}

} // namespace baylark::TransparentCompression
