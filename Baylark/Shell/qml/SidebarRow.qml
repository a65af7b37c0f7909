import QtQuick
import QtQuick.Controls
import Baylark.Kit

// One sidebar row: a badge, the title and, when given, a byte count; a location row may carry
// a capacity bar under its name. `row` is one entry of the window model's sidebar.
Item {
    id: item

    required property var row
    // The keyboard's cursor is on this row.
    property bool current: false
    signal activated

    readonly property bool isChooser: row.kind === "chooseFolder"
    readonly property bool hasBar: row.usedFraction >= 0

    implicitHeight: hasBar ? 44 : 32
    objectName: "sidebarRow:" + row.title
    Accessible.role: Accessible.Button
    Accessible.name: row.title

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        radius: 7
        color: item.row.selected ? Colors.selectionFill : (mouse.containsMouse ? Colors.hoverFill : Colors.clear)
        FocusRing {
            shown: item.current
            cornerRadius: 7
        }
    }

    Row {
        id: line
        x: 16
        y: item.hasBar ? 6 : (item.height - height) / 2
        width: item.width - 32
        spacing: 10

        IconBadge {
            visible: !item.isChooser
            anchors.verticalCenter: parent.verticalCenter
            symbol: item.row.symbol
            base: item.row.tint
            size: 22
        }
        Text {
            visible: item.isChooser
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph(item.row.symbol)
            font.family: Symbols.fontFamily
            font.pixelSize: 16
            color: Colors.textSecondary
        }
        Text {
            objectName: "rowTitle"
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - 32 - bytes.implicitWidth - 10
            // Mount paths share their start and differ at the end: cut them in the middle.
            elide: item.row.kind === "location" ? Text.ElideMiddle : Text.ElideRight
            text: item.row.title
            font.pixelSize: 13
            font.weight: item.row.semibold ? Font.DemiBold : Font.Normal
            color: item.isChooser ? Colors.textSecondary : Colors.textPrimary
        }
        Text {
            id: bytes
            objectName: "rowBytes"
            anchors.verticalCenter: parent.verticalCenter
            visible: item.row.bytes !== ""
            text: item.row.bytes
            font.pixelSize: 11
            color: Colors.textSecondary
        }
    }

    Item {
        visible: item.hasBar
        x: 16 + 32
        y: line.y + line.height + 5
        width: item.width - 16 - 32 - 16
        height: 4
        Rectangle {
            anchors.fill: parent
            radius: 2
            color: Colors.track
        }
        Rectangle {
            height: parent.height
            width: parent.width * Math.max(0, Math.min(1, item.row.usedFraction))
            radius: 2
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: Colors.blue }
                GradientStop { position: 1; color: Colors.violet }
            }
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: item.activated()
    }
    ToolTip.visible: mouse.containsMouse && (item.row.path ?? "") !== ""
    ToolTip.text: item.row.path ?? ""
    ToolTip.delay: 600
}
