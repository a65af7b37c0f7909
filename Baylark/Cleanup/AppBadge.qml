import QtQuick
import Baylark.Kit

// A small capsule label in its tint, beside an app's name.
Rectangle {
    id: badge

    required property string text
    required property color tint

    width: label.implicitWidth + 12
    height: label.implicitHeight + 3
    radius: height / 2
    color: Colors.withAlpha(tint, 0.13)

    Text {
        id: label
        anchors.centerIn: parent
        text: badge.text
        font.pixelSize: 10
        font.weight: Font.DemiBold
        color: badge.tint
    }
}
