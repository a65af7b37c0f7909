#pragma once
#include <string>
#include <vector>

namespace baylark {

// What one run of a system utility gave: its standard output, or why there is none.
struct UtilityRun {
  std::string output;
  int launchError = 0; // errno of a failed start; 0 when it started
  bool timedOut = false;
};

// Runs a system utility by absolute path. A seam so that the parsers are tested on captured
// outputs.
class UtilityRunner {
public:
  virtual ~UtilityRunner() = default;
  virtual UtilityRun run(const std::string &executable,
                         const std::vector<std::string> &arguments) const = 0;
};

// runProcess with standard error discarded (a flood cannot block the child or the caller), a
// deadline, a fixed PATH and the C locale, and the output capped in memory.
class ProcessUtilityRunner : public UtilityRunner {
public:
  explicit ProcessUtilityRunner(double timeoutSeconds = 15, size_t byteCap = 16 << 20);
  UtilityRun run(const std::string &executable,
                 const std::vector<std::string> &arguments) const override;

private:
  double timeoutSeconds_;
  size_t byteCap_;
};

} // namespace baylark
