pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Home

// Why the application asks for access to every folder, how to grant it, and the way on
// without it. While it shows, the model watches for the access to appear.
Item {
    id: root

    required property OnboardingPresenter presenter
    property url iconSource: ""
    readonly property color accent: Colors.accent

    Component.onCompleted: root.presenter.startAccessWatch()
    Component.onDestruction: root.presenter.stopAccessWatch()

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 600)
        spacing: 22

        AppIconView {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 96
            source: root.iconSource
            badgeSymbol: "lock.open.fill"
            badgeColor: Colors.blue
        }

        Column {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Let Baylark see everything")
                font.pixelSize: 28
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(520, parent.width)
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: qsTr("To measure your disk correctly, Baylark needs Full Disk Access. It never uploads your files and never removes anything without your review.")
                font.pixelSize: 13
                color: Colors.textSecondary
            }
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(520, parent.width)
            height: steps.implicitHeight + 36
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Colors.panel(0.8, Theme.dark)
                border.width: 1
                border.color: Colors.hairline
            }
            Column {
                id: steps
                x: 18
                y: 18
                width: parent.width - 36
                spacing: 12
                Repeater {
                    model: root.presenter.accessSteps
                    delegate: Row {
                        id: step
                        required property string modelData
                        required property int index
                        objectName: "accessStep"
                        width: steps.width
                        spacing: 12
                        Rectangle {
                            width: 22
                            height: 22
                            radius: 11
                            color: Colors.labelledFill(Colors.blue)
                            Text {
                                anchors.centerIn: parent
                                text: qsTr("%lld").replace("%lld", step.index + 1)
                                font.pixelSize: 12
                                font.bold: true
                                color: Colors.onTint
                            }
                        }
                        Text {
                            width: parent.width - 34
                            text: step.modelData
                            font.pixelSize: 13
                            color: Colors.textPrimary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12
            PrimaryButton {
                objectName: "openSettings"
                visible: root.presenter.canOpenSettings
                large: true
                tint: root.accent
                symbol: "gearshape.fill"
                text: qsTr("Open Settings")
            }
            SecondaryButton {
                objectName: "withoutAccess"
                large: true
                text: qsTr("Scan Without Full Access")
                onClicked: root.presenter.continueWithoutAccess()
            }
        }

        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: qsTr("Without it, protected places (Photos, Mail, Messages, other apps' data, Desktop, Documents, Downloads) are skipped.")
            font.pixelSize: 10
            color: Colors.textTertiary
        }
    }
}
