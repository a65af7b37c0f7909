import QtQuick
import QtQuick.Controls

// A menu of the window's bar whose rows draw their shortcuts, as wide as its widest row so no
// command's words run into its keys (Qt's menu keeps a fixed width).
Menu {
    id: menu

    delegate: ShortcutMenuItem {}
    width: {
        let widest = implicitWidth
        for (let i = 0; i < count; ++i) {
            const row = itemAt(i)
            if (row)
                widest = Math.max(widest, row.implicitWidth + leftPadding + rightPadding)
        }
        return widest
    }
}
