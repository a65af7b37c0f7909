import QtQuick
import QtQuick.Controls

// Keeps the keys with a list's rows while rows move or go: as long as a control of a row has
// them, the row's `path` and place are remembered; when they fall out of the list because their
// row was made anew (moved) or removed, the row with that path takes them back where it now
// stands, else the row that took its place, or the last one. A row gives the keys to its own
// control in `takeKeys()`.
Item {
    id: keys

    // The view the rows are in, and the Repeater that makes them.
    required property Item view
    required property Repeater rows

    property string path: ""
    property int place: -1

    function within(item, ancestor) {
        for (let up = item; up; up = up.parent)
            if (up === ancestor)
                return true
        return false
    }
    function rowOf(item) {
        for (let i = 0; i < keys.rows.count; ++i)
            if (keys.within(item, keys.rows.itemAt(i)))
                return i
        return -1
    }
    // The keys are nowhere to be seen: on no control, on the view itself, or on what holds it.
    function lost(item) {
        return !item || item === keys.view || keys.within(keys.view, item)
    }
    function giveBack() {
        const window = keys.view.Window.window
        if (keys.path === "" || !window || !keys.lost(window.activeFocusItem) || keys.rows.count === 0)
            return
        let row = -1
        for (let i = 0; i < keys.rows.count; ++i)
            if (keys.rows.itemAt(i) && keys.rows.itemAt(i).path === keys.path)
                row = i
        if (row < 0)
            row = Math.min(keys.place, keys.rows.count - 1)
        if (row >= 0 && keys.rows.itemAt(row))
            keys.rows.itemAt(row).takeKeys()
    }

    Connections {
        target: keys.view.Window.window
        function onActiveFocusItemChanged() {
            const item = keys.view.Window.window.activeFocusItem
            const row = keys.rowOf(item)
            if (row >= 0) {
                keys.path = keys.rows.itemAt(row).path
                keys.place = row
            } else if (keys.lost(item)) {
                Qt.callLater(keys.giveBack)
            } else if (!keys.within(item, keys.view.Overlay.overlay)) {
                keys.path = "" // the user took them elsewhere; a question asked over the view
            }                  // gives them back to the row it was asked for
        }
    }
    Connections {
        target: keys.rows
        function onItemAdded() { Qt.callLater(keys.giveBack) }
        function onItemRemoved() { Qt.callLater(keys.giveBack) }
    }
}
