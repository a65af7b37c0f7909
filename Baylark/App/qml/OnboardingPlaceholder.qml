import QtQuick
import Baylark.Kit
import Baylark.App

// The welcome and access steps in their plainest form: a title, a sentence and the way on.
Item {
    id: step

    required property WindowModel shell
    required property string title
    required property string detail
    required property string action
    signal activated

    Column {
        anchors.centerIn: parent
        spacing: 16
        width: Math.min(parent.width - 80, 480)

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: step.title
            font.pixelSize: 26
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: step.detail
            font.pixelSize: 14
            color: Colors.textSecondary
        }
        PrimaryButton {
            objectName: "onboardingAction"
            anchors.horizontalCenter: parent.horizontalCenter
            text: step.action
            large: true
            tint: "#4f8cfc"
            focus: true
            onClicked: step.activated()
            Keys.onReturnPressed: step.activated()
        }
    }
}
