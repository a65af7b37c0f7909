pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Home

// The first-run screen: what the application does, and one button on.
Item {
    id: root

    required property OnboardingPresenter presenter
    property url iconSource: ""
    // Visual state only: the entrance has started.
    property bool shown: false
    readonly property color accent: Colors.accent

    focus: true
    Keys.onReturnPressed: start.clicked()
    Keys.onEnterPressed: start.clicked()
    // The keys start on "Get Started", drawn with the ring: the screen shows where Return acts
    // before any Tab.
    Component.onCompleted: if (Keyboard.keysFree(root)) start.forceActiveFocus(Qt.TabFocusReason)

    Timer {
        interval: 50
        running: true
        onTriggered: root.shown = true
    }

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 560)
        spacing: 30

        AppIconView {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 128
            source: root.iconSource
            scale: root.shown ? 1.0 : 0.85
            opacity: root.shown ? 1 : 0
            Behavior on scale { NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively } }
            Behavior on opacity { NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively } }
        }

        Column {
            width: parent.width
            spacing: 8
            opacity: root.shown ? 1 : 0
            transform: Translate {
                y: root.shown ? 0 : 10
                Behavior on y { NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively } }
            }
            Behavior on opacity { NumberAnimation { duration: Motion.livelyDuration; easing: Motion.lively } }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Welcome to Baylark")
                font.pixelSize: 34
                font.bold: true
                font.letterSpacing: -0.6
                color: Colors.textPrimary
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Unstack your computer.")
                font.pixelSize: 15
                color: Colors.textSecondary
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(460, parent.width)
            spacing: 18
            Repeater {
                model: root.presenter.welcomePoints
                delegate: Item {
                    id: point
                    required property int index
                    required property string symbol
                    required property color tint
                    required property string title
                    required property string text
                    objectName: "welcomePoint"
                    width: parent.width
                    height: pointRow.implicitHeight
                    StaggeredAppear {
                    index: point.index + 2
                    width: parent.width
                    height: pointRow.implicitHeight
                    Row {
                        id: pointRow
                        width: parent.width
                        spacing: 14
                        IconBadge {
                            symbol: point.symbol
                            base: point.tint
                            size: 38
                        }
                        Column {
                            width: parent.width - 52
                            spacing: 3
                            Text {
                                text: point.title
                                font.pixelSize: 13
                                font.bold: true
                                color: Colors.textPrimary
                            }
                            Text {
                                id: pointText
                                // Its lines come out even: the last words never stand alone.
                                width: Looks.balancedWidth(point.text, pointText.font,
                                                           parent.width)
                                text: point.text
                                font.pixelSize: 13
                                color: Colors.textSecondary
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                    }
                }
            }
        }

        StaggeredAppear {
            index: 6
            anchors.horizontalCenter: parent.horizontalCenter
            width: start.width
            height: start.height
            PrimaryButton {
                id: start
                objectName: "getStarted"
                // The label is at least 180 wide, centred.
                leftPadding: look.paddingHorizontal + Math.max(0, 180 - implicitContentWidth) / 2
                rightPadding: leftPadding
                large: true
                tint: root.accent
                text: qsTr("Get Started")
                onClicked: root.presenter.getStarted()
            }
        }
    }
}
