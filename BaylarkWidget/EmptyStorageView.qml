import QtQuick
import Baylark.Kit
import Baylark.Widget

// Before the application has written a snapshot: a badge and an invitation to open it.
Item {
    id: view

    required property StorageWidgetModel model
    required property bool wide

    component Badge: Item {
        id: badge
        required property color from
        required property color to
        width: 46
        height: 46
        DiagonalFill {
            anchors.fill: parent
            circle: true
            from: badge.from
            to: badge.to
        }
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("internaldrive.fill")
            font.family: Symbols.fontFamily
            font.pixelSize: 21
            font.weight: Font.DemiBold
            color: Colors.onTint
        }
    }

    Row {
        visible: view.wide
        anchors.verticalCenter: parent.verticalCenter
        width: parent.width
        spacing: 14
        Badge {
            anchors.verticalCenter: parent.verticalCenter
            from: view.model.blue
            to: view.model.violet
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 46 - parent.spacing
            spacing: 3
            Text {
                objectName: "emptyTitleWide"
                width: parent.width
                text: qsTr("Open Baylark to start")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: view.model.primary
            }
            Text {
                width: parent.width
                text: qsTr("Free space, trend and what you can free up.")
                font.pixelSize: 12
                wrapMode: Text.WordWrap
                color: view.model.secondary
            }
        }
    }
    Column {
        visible: !view.wide
        anchors.centerIn: parent
        width: parent.width
        spacing: 12
        Badge {
            anchors.horizontalCenter: parent.horizontalCenter
            from: view.model.blue
            to: view.model.violet
        }
        Text {
            objectName: "emptyTitleNarrow"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Open Baylark to start")
            font.pixelSize: 13
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: Math.floor(13 * 0.8)
            color: view.model.primary
        }
    }
}
