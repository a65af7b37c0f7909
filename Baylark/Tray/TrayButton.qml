import QtQuick
import Baylark.Kit

// A plain text button of the tray panel. Tab reaches it and Return or Space presses it; Up and
// Down move to the panel's previous and next button.
Item {
    id: button

    property string text
    signal clicked

    implicitHeight: 26
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: button.clicked()
    Keys.onPressed: event => {
        if (Keyboard.activates(event.key))
            button.clicked();
        else if (event.key === Qt.Key_Up || event.key === Qt.Key_Down)
            button.nextItemInFocusChain(event.key === Qt.Key_Down).forceActiveFocus(Qt.TabFocusReason);
        else
            return;
        event.accepted = true;
    }

    Rectangle {
        anchors.fill: parent
        radius: 5
        color: area.containsMouse ? Colors.hoverFill : "transparent"
        FocusRing {
            shown: button.activeFocus
            cornerRadius: 5
        }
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
