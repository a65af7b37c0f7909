import QtQuick
import Baylark.Kit
import Baylark.Search

// One hit: its badge, name and path, its size, and the arrow while the pointer is over it. A
// click shows it selected in the map.
Rectangle {
    id: row

    required property SearchPresenter presenter
    required property int node
    required property string name
    required property string path
    required property string size
    required property string symbol
    required property string category
    // The keyboard's hit in the list.
    property bool current: false
    readonly property bool hovered: mouse.containsMouse

    objectName: "searchRow:" + name
    implicitHeight: 54
    color: hovered ? Colors.hoverFill : Colors.clear
    Behavior on color {
        ColorAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }
    Accessible.role: Accessible.Button
    Accessible.name: name

    Row {
        anchors.verticalCenter: parent.verticalCenter
        x: 18
        width: parent.width - 36
        spacing: 12
        IconBadge {
            anchors.verticalCenter: parent.verticalCenter
            size: 26
            symbol: row.symbol
            category: row.category
            base: Colors.categoryTint(row.category)
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 26 - sizeText.width - arrow.width - 36
            spacing: 2
            Text {
                width: parent.width
                text: row.name
                font.pixelSize: 13
                color: Colors.textPrimary
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Text {
                width: parent.width
                text: row.path
                font.pixelSize: 11
                color: Colors.textTertiary
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
        }
        Text {
            id: sizeText
            anchors.verticalCenter: parent.verticalCenter
            text: row.size
            font.pixelSize: 13
            color: Colors.textSecondary
        }
        Text {
            id: arrow
            objectName: "searchArrow"
            anchors.verticalCenter: parent.verticalCenter
            text: Symbols.glyph("arrow.right.circle.fill")
            font.family: Symbols.fontFamily
            font.pixelSize: 18
            color: Colors.blue
            opacity: row.hovered ? 1 : 0
            Behavior on opacity {
                NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
            }
        }
    }

    FocusRing {
        anchors.margins: 2
        shown: row.current
        cornerRadius: 6
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: row.presenter.reveal(row.node)
    }
}
