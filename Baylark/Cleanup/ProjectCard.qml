pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// One project: its badge, name, folder, the kinds of its rebuildable folders and when it last
// changed, its size with what that size is, and Hibernate, Wake Up or a spinner while the model
// works on it. The hibernated look comes and goes with the standard spring.
Card {
    id: root

    required property ProjectsPresenter presenter
    // The card's row of the presenter's cards.
    property string path: ""
    property string name: ""
    property string shownPath: ""
    property string cardState: "" // busy, dormant or hibernated
    property bool hibernated: false
    property var chips: []
    property string lastChange: ""
    property string size: ""
    property string caption: ""
    property string wakeNote: "" // its last wake did not finish: what to run again

    objectName: "projectCard:" + name
    radius: 14
    height: line.height + 28

    // The keys stay with the card's action as it changes: Hibernate, the spinner while the model
    // works, then Wake Up (and back). A hidden button would keep them, and Return would press it.
    onCardStateChanged: {
        if (action.activeFocus || hibernateButton.activeFocus || wakeButton.activeFocus)
            takeKeys()
    }
    // The keys on the action the card shows now (the spinner's place while busy, or while
    // Hibernate cannot be pressed).
    function takeKeys() {
        const shown = root.cardState === "dormant" && hibernateButton.enabled ? hibernateButton
                    : root.cardState === "hibernated" ? wakeButton : action
        shown.forceActiveFocus(Qt.TabFocusReason)
        keysMoved = true
        keysSettle.restart()
    }
    // The keys came to the card's new action by themselves (its project woke or fell asleep): a
    // key press that comes at once belongs to the press before it (Return pressed twice), and a
    // wake on a small project ends sooner than that. Only a press after the system's double-press
    // interval, or with the pointer on the button, acts.
    property bool keysMoved: false
    function pressable(button) { return !keysMoved || button.hovered }
    Timer {
        id: keysSettle
        interval: Qt.styleHints.mouseDoubleClickInterval
        onTriggered: root.keysMoved = false
    }

    Row {
        id: line
        x: 14
        y: 14
        width: root.width - 28
        height: Math.max(badge.height, texts.implicitHeight, sizes.implicitHeight, action.height)
        spacing: 14

        Item {
            id: badge
            anchors.verticalCenter: parent.verticalCenter
            width: 38
            height: 38
            // The two looks cross-fade when the project falls asleep or wakes.
            IconBadge {
                objectName: "dormantBadge"
                opacity: root.hibernated ? 0 : 1
                Behavior on opacity {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                }
                symbol: "folder.fill"
                base: Colors.blue
                size: 38
            }
            IconBadge {
                objectName: "hibernatedBadge"
                opacity: root.hibernated ? 1 : 0
                Behavior on opacity {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                }
                symbol: "moon.zzz.fill"
                base: Colors.violet
                size: 38
            }
        }

        Column {
            id: texts
            anchors.verticalCenter: parent.verticalCenter
            width: line.width - badge.width - sizes.width - action.width - 14 * 3
            spacing: 4
            Text {
                objectName: "projectName"
                width: parent.width
                text: root.name
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: 14
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                objectName: "projectPath"
                width: parent.width
                text: root.shownPath
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                maximumLineCount: 1
                font.pixelSize: 11
                color: Colors.textTertiary
            }
            Row {
                spacing: 6
                Repeater {
                    model: root.chips
                    delegate: Rectangle {
                        required property string modelData
                        // Let go of its row as the chips are made anew.
                        anchors.verticalCenter: parent ? parent.verticalCenter : undefined
                        width: chipText.implicitWidth + 14
                        height: chipText.implicitHeight + 5
                        radius: height / 2
                        color: Colors.withAlpha(root.presenter.tint, 0.12)
                        Text {
                            id: chipText
                            objectName: "chip"
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.pixelSize: 11
                            font.weight: Font.Medium
                            color: root.presenter.tint
                        }
                    }
                }
                Text {
                    objectName: "lastChange"
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.lastChange
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }
            Text {
                objectName: "wakeNote"
                visible: root.wakeNote !== ""
                width: parent.width
                text: root.wakeNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 11
                color: Colors.safetyColor("review", Theme.dark)
            }
        }

        Column {
            id: sizes
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                objectName: "projectSize"
                anchors.right: parent.right
                text: root.size
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Colors.textPrimary
            }
            Text {
                objectName: "projectCaption"
                anchors.right: parent.right
                text: root.caption
                font.pixelSize: 11
                color: Colors.textSecondary
            }
        }

        Item {
            id: action
            anchors.verticalCenter: parent.verticalCenter
            width: root.cardState === "busy" ? 110
                   : root.cardState === "dormant" ? 140 : 130
            height: Math.max(hibernateButton.implicitHeight, wakeButton.implicitHeight)

            ActivitySpinner {
                objectName: "projectSpinner"
                anchors.centerIn: parent
                visible: root.cardState === "busy"
            }
            PrimaryButton {
                id: hibernateButton
                objectName: "hibernate"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.cardState === "dormant"
                // Nothing may be removed while the settings cannot be read whole: the screen
                // says why.
                enabled: root.presenter.refusedReason === ""
                large: true
                tint: root.presenter.tint
                text: root.presenter.hibernateLabel
                onClicked: if (root.pressable(hibernateButton)) root.presenter.hibernate(root.path)
            }
            SecondaryButton {
                id: wakeButton
                objectName: "wake"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                visible: root.cardState === "hibernated"
                large: true
                text: root.presenter.wakeLabel
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: root.presenter.wakeTooltip
                onClicked: if (root.pressable(wakeButton)) root.presenter.wake(root.path)
            }
        }
    }
}
