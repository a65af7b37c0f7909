import QtQuick
import Baylark.Kit

// A plain text button of the tray panel.
Item {
    id: button

    property string text
    signal clicked

    implicitHeight: 26

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: area.containsMouse ? Colors.hoverFill : "transparent"
    }
    Text {
        x: 6
        anchors.verticalCenter: parent.verticalCenter
        text: button.text
        font.pixelSize: 13
        color: Colors.textPrimary
    }
    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
