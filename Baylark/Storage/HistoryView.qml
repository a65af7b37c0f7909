pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Storage

// Every clean-up the journal recorded, newest first, with Restore for a batch whose items are
// still in the Trash. Up and Down pick a row (Home, End and the page keys jump), Return or Space
// restores it. The rows are made as they come into view: a History of any length opens at once.
FocusScope {
    id: root

    required property HistoryPresenter presenter

    focus: true
    Component.onCompleted: root.presenter.appeared()

    Row {
        id: heading
        objectName: "historyHeading"
        x: 24
        y: 24
        width: parent.width - 48
        spacing: 14
        IconBadge {
            anchors.verticalCenter: parent.verticalCenter
            symbol: root.presenter.symbol
            base: root.presenter.tint
            size: 52
        }
        Column {
            anchors.verticalCenter: parent.verticalCenter
            width: heading.width - 52 - 14
            spacing: 3
            Text {
                objectName: "historyTitle"
                width: parent.width
                text: root.presenter.title
                elide: Text.ElideRight
                font.pixelSize: 26
                font.bold: true
                color: Colors.textPrimary
            }
            Text {
                width: parent.width
                text: root.presenter.subtitle
                elide: Text.ElideRight
                font.pixelSize: 13
                color: Colors.textSecondary
            }
        }
    }

    UnavailableView {
        objectName: "historyEmpty"
        anchors.fill: parent
        anchors.topMargin: heading.y + heading.height
        visible: root.presenter.empty
        placeholder: root.presenter.placeholder
    }

    ListView {
        id: list
        objectName: "historyList"
        anchors.fill: parent
        anchors.margins: 16
        anchors.topMargin: heading.y + heading.height + 12
        visible: !root.presenter.empty
        clip: true
        focus: true
        activeFocusOnTab: true
        keyNavigationEnabled: true
        currentIndex: 0
        model: root.presenter.rows
        // The keys come to the row where Return acts, not to one already restored or removed by
        // its tool (a new removal put above it moved the cursor down with that row).
        function landOnActionableRow() {
            const next = root.presenter.rows.actionableRow(list.currentIndex)
            if (next !== list.currentIndex) {
                list.currentIndex = next
                list.positionViewAtIndex(next, ListView.Contain)
            }
        }
        onActiveFocusChanged: if (activeFocus) landOnActionableRow()
        onCountChanged: if (activeFocus) landOnActionableRow()
        // A fast flick brings a dozen rows a frame: they take rows gone out of view, not new ones.
        reuseItems: true
        Keys.onPressed: (event) => {
            // Home, End and the page keys reach the far rows of a long History; Up and Down are
            // the list's own.
            if ([Qt.Key_Home, Qt.Key_End, Qt.Key_PageUp, Qt.Key_PageDown].includes(event.key)) {
                const next = Keyboard.listStep(event.key, list.currentIndex, list.count, 10)
                if (next >= 0) {
                    list.currentIndex = next
                    list.positionViewAtIndex(next, ListView.Contain)
                }
                event.accepted = true
                return
            }
            if (event.key !== Qt.Key_Return && event.key !== Qt.Key_Enter
                    && event.key !== Qt.Key_Space)
                return
            const row = root.presenter.rows.get(list.currentIndex)
            if (row.showsRestore)
                root.presenter.restore(row.batch)
            event.accepted = true
        }

        delegate: Item {
            id: row
            required property int index
            required property string batch
            required property string summary
            required property string names
            required property string commands
            required property string date
            required property string state
            required property string stateText
            required property string notRestored
            required property bool restoring
            required property bool showsRestore

            objectName: "historyRow" + index
            width: ListView.view.width
            height: lines.implicitHeight + 8 + 12

            // The current row's fill: the list's own highlight is a component the list makes
            // outside this file, which a bound component cannot be.
            Rectangle {
                anchors.fill: parent
                radius: 8
                color: Colors.selectionFill
                visible: row.ListView.isCurrentItem && list.activeFocus
            }

            FocusRing {
                anchors.margins: 1 // inside the list's clip
                shown: row.ListView.isCurrentItem && list.activeFocus
                cornerRadius: 8
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Colors.hairline
            }

            Column {
                id: lines
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: trailing.left
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                Text {
                    objectName: "summary"
                    width: parent.width
                    text: row.summary
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 13
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
                Text {
                    objectName: "names"
                    visible: row.names !== ""
                    width: parent.width
                    text: row.names
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 12
                    color: Colors.textPrimary
                }
                Text {
                    objectName: "commands"
                    visible: row.commands !== ""
                    width: parent.width
                    text: row.commands
                    textFormat: Text.PlainText
                    elide: Text.ElideMiddle
                    font.pixelSize: 11
                    font.family: "monospace"
                    color: Colors.textSecondary
                }
                Text {
                    text: row.date
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }

            Row {
                id: trailing
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                spacing: 10
                Text {
                    objectName: "stateText"
                    visible: row.stateText !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.stateText
                    font.pixelSize: 13
                    color: Colors.textSecondary
                }
                Text {
                    objectName: "notRestored"
                    visible: row.notRestored !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.notRestored
                    font.pixelSize: 11
                    color: Colors.safetyColor("review", Theme.dark)
                }
                Canvas {
                    id: spinner
                    objectName: "restoring"
                    visible: row.restoring
                    anchors.verticalCenter: parent.verticalCenter
                    width: 16
                    height: 16
                    property color ink: Colors.textSecondary
                    onInkChanged: requestPaint()
                    onPaint: {
                        const ctx = getContext("2d")
                        ctx.reset()
                        ctx.lineWidth = 2
                        ctx.lineCap = "round"
                        ctx.strokeStyle = ink
                        ctx.beginPath()
                        ctx.arc(8, 8, 6, 0, Math.PI * 1.5)
                        ctx.stroke()
                    }
                    RotationAnimator on rotation {
                        running: spinner.visible && !Theme.reduceMotion
                        from: 0
                        to: 360
                        duration: 900
                        loops: Animation.Infinite
                    }
                }
                SecondaryButton {
                    objectName: "restoreButton"
                    visible: row.showsRestore
                    focusPolicy: Qt.NoFocus // the list keeps the keys
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.presenter.restoreLabel
                    onClicked: root.presenter.restore(row.batch)
                }
            }
        }
    }
}
