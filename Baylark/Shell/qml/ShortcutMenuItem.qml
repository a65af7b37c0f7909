import QtQuick
import QtQuick.Controls
import Baylark.Kit

// A menu row that draws its action's shortcut at its right end, as desktop menus do; Qt's own
// row does not draw it.
MenuItem {
    id: row

    // Never triggers: it only spells the action's keys the desktop's way.
    Shortcut {
        id: keys
        enabled: false
        sequence: row.action && row.action.shortcut !== undefined ? row.action.shortcut : ""
    }

    contentItem: Item {
        implicitWidth: label.implicitWidth + (keyText.text !== "" ? keyText.implicitWidth + 32 : 0)
        implicitHeight: label.implicitHeight
        Text {
            id: label
            objectName: "menuText"
            anchors.verticalCenter: parent.verticalCenter
            text: row.text.replace("&", "")
            font: row.font
            color: row.highlighted ? row.palette.highlightedText : row.palette.windowText
            opacity: row.enabled ? 1 : 0.45
        }
        Text {
            id: keyText
            objectName: "menuShortcut"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: keys.nativeText
            font: row.font
            // Quieter than the command, yet it reads: the kit's secondary text, not a faded one.
            color: row.highlighted ? row.palette.highlightedText : Colors.textSecondary
            opacity: row.enabled ? 1 : 0.45
        }
    }
}
