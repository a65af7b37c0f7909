#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace baylark::TransparentCompression {

inline constexpr const char *copierPath = "/usr/bin/cp";
inline constexpr size_t copierOutputTail = 4096;

struct CopierRun {
  int32_t status = 0; // exit code, or 128 + the signal that ended it
  std::string output; // the last 4,096 bytes written, invalid UTF-8 replaced
  bool timedOut = false;
};

// The copier could not be started; what() is the system's text for `code`.
class CopierLaunchError : public std::runtime_error {
public:
  explicit CopierLaunchError(int code);
  int code;
};

// Runs the file copier (coreutils cp) with `arguments` as its whole argument list, no shell,
// an environment of PATH and LANG only, and stdout and stderr in one stream. At the deadline it
// gets SIGTERM, 3 s later SIGKILL; a copier that ends during that grace still timed out. Throws
// CopierLaunchError when it cannot start. `executable` is a seam for tests.
CopierRun runCopier(const std::vector<std::string> &arguments, double timeoutSeconds,
                    const std::string &executable = copierPath);

} // namespace baylark::TransparentCompression
