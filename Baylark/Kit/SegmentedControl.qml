import QtQuick
import Baylark.Kit

// A row of segments of which one is chosen. A click chooses at once. It is one Tab stop: Left
// and Right move the keyboard's segment, Return or Space chooses it.
Row {
    id: control

    required property var labels
    required property int chosen
    // Whether each segment may be chosen; all when empty.
    property var available: []
    // Every segment this wide, or each at its own size when 0.
    property real segmentWidth: 0
    // The segments' object names: this and their index.
    property string segmentName: "segment"
    // The keyboard's segment; it starts at the chosen one.
    property int cursor: chosen

    signal picked(int index)

    function availableAt(index) { return available.length === 0 || available[index] === true }

    activeFocusOnTab: true
    Accessible.role: Accessible.Grouping
    onActiveFocusChanged: if (activeFocus) cursor = chosen
    Keys.onPressed: (event) => {
        const step = event.key === Qt.Key_Left ? Qt.Key_Up
                   : event.key === Qt.Key_Right ? Qt.Key_Down : -1
        const next = Keyboard.listStep(step, control.cursor, control.labels.length, 1)
        if (next >= 0) {
            control.cursor = next
            event.accepted = true
        } else if (Keyboard.activates(event.key)) {
            if (control.availableAt(control.cursor))
                control.picked(control.cursor)
            event.accepted = true
        }
    }

    Repeater {
        model: control.labels
        delegate: Rectangle {
            id: segment
            required property string modelData
            required property int index
            readonly property bool isChosen: control.chosen === index
            readonly property bool available: control.availableAt(index)
            objectName: control.segmentName + index
            width: control.segmentWidth > 0 ? control.segmentWidth : label.implicitWidth + 24
            height: 26
            radius: 6
            opacity: available ? 1 : 0.4
            color: isChosen ? Colors.panel(1, Theme.dark) : Colors.hoverFill
            border.width: 1
            border.color: Colors.hairline
            Text {
                id: label
                anchors.centerIn: parent
                text: segment.modelData
                font.pixelSize: 12
                font.weight: segment.isChosen ? Font.DemiBold : Font.Normal
                color: Colors.textPrimary
            }
            MouseArea {
                anchors.fill: parent
                enabled: segment.available
                onClicked: control.picked(segment.index)
            }
            FocusRing {
                shown: control.activeFocus && control.cursor === segment.index
                cornerRadius: segment.radius
            }
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            Accessible.checked: isChosen
        }
    }
}
