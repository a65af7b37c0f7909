#pragma once
#include <optional>
#include <sys/types.h>

namespace bltest {

// Another process's windows on the X server of $DISPLAY, as a window manager sees them.

// These wait however long a loaded machine takes: a window that never comes (or never goes)
// fails by the test run's own timeout. Nothing, or false, only without a display.

// The first top-level window of `pid` (its _NET_WM_PID) that is mapped, once there is one.
std::optional<unsigned long> waitForShownWindow(pid_t pid);
// Until no top-level window of `pid` is mapped.
bool waitUntilNoneShown(pid_t pid);
// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool askToClose(unsigned long window);
// The part of the screen a desktop leaves free of its panels (_NET_WORKAREA on the root window),
// as a window manager publishes it.
bool setWorkArea(int x, int y, int width, int height);

} // namespace bltest
