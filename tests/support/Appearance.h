#pragma once
#include <memory>
#include <string>

#include "Kit/QuickTheme.h"
#include "support/FixedPreferences.h"

namespace bltest {

// The views draw in `appearance` ("light", "dark") whatever the desktop says.
inline void useAppearance(const std::string &appearance) {
  baylark::QuickTheme::instance()->setDesktopSource([] { return baylark::DesktopSettings{}; });
  baylark::QuickTheme::instance()->setPreferences(std::make_shared<FixedPreferences>(appearance));
}

} // namespace bltest
