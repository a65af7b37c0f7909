#pragma once
#include <optional>

namespace baylark {

// How the kit's controls read the keyboard. Keys are Qt's key codes (a view passes its event's
// key), so this stays plain C++.

// Return, Enter and Space press the focused control, as a desktop's buttons take them.
bool activatesControl(int key);

// Whether a control that has the keys draws the focus ring, by how it got them (a Qt::FocusReason):
// from the keyboard (Tab, Backtab, a shortcut), or given back as a popup closed or the window
// came back to the front, to the control that had them; not from a click or a program's choice.
bool showsFocusRing(int focusReason);

// Where the cursor of a list of `count` rows goes on `key` from row `current` (-1: none yet):
// Up and Down step (the first Down or Up from none takes the first or last row), Home and End
// jump to the ends, Page Up and Page Down move by `page` rows (at least one). It never wraps and
// stays inside 0...count-1. Nothing for an empty list or any other key.
std::optional<int> listCursorStep(int key, int current, int count, int page = 10);

} // namespace baylark
