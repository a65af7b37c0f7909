import QtQuick
import Baylark.Kit
import Baylark.Shared

// The capsule that names a rule's safety verdict.
Rectangle {
    id: chip

    required property string safety
    readonly property string text: SafetyTexts.safetyText(safety)

    implicitWidth: label.implicitWidth + 14
    implicitHeight: label.implicitHeight + 5
    radius: height / 2
    color: Colors.safetyBackground(safety, Theme.dark)

    Text {
        id: label
        anchors.centerIn: parent
        text: chip.text
        font.pixelSize: 11 // whole pixels: 10.5 points round up
        font.weight: Font.DemiBold
        color: Colors.safetyColor(chip.safety, Theme.dark)
    }
}
