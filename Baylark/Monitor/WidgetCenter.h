#pragma once
#include <string>

namespace baylark {

// Asks the desktop widget to read its snapshot again. The live one is a signal on the session
// bus (BaylarkDesktop); tests use a recorder. Main thread; never blocks, never fails visibly.
class WidgetCenter {
public:
  virtual ~WidgetCenter() = default;
  virtual void reloadTimelines(const std::string &kind) = 0;
};

} // namespace baylark
