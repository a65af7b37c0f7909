pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Trends

// The two switches that keep monitoring useful while the window is closed; under each, why its
// last change did not take, until it is flipped again.
Card {
    id: card

    required property TrendsPresenter presenter

    objectName: "settingsCard"
    radius: 14
    implicitHeight: column.implicitHeight + 36

    component SwitchRow: Item {
        id: row
        property string title
        property string detail
        property string message
        property bool on
        property bool pending
        signal flipped(bool on)
        width: parent.width
        implicitHeight: Math.max(texts.implicitHeight, toggle.implicitHeight)

        Column {
            id: texts
            anchors.left: parent.left
            anchors.right: toggle.left
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: row.title
                font.pixelSize: 13
                color: Colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: row.detail
                font.pixelSize: 10
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "switchMessage"
                visible: row.message !== ""
                width: parent.width
                text: row.message
                font.pixelSize: 10
                color: Colors.safetyColor("review", Theme.dark)
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
        SwitchToggle {
            id: toggle
            objectName: row.objectName + "Toggle"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: row.title
            tint: Colors.green
            checked: row.on
            enabled: !row.pending
            onToggled: {
                row.flipped(checked);
                // The presenter decides what the switch shows, a refusal included.
                checked = Qt.binding(() => row.on);
            }
        }
    }

    Column {
        id: column
        x: 18
        y: 18
        width: card.width - 36
        spacing: 12

        SwitchRow {
            objectName: "alerts"
            title: qsTr("Alert me before my disk fills up")
            detail: qsTr("At most once a week, plus a warning when space runs out. Never scare messages.")
            on: card.presenter.alertsOn
            pending: card.presenter.alertsPending
            message: card.presenter.alertsMessage
            onFlipped: on => card.presenter.setAlerts(on)
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Colors.hairline
        }
        SwitchRow {
            objectName: "openAtLogin"
            title: qsTr("Open at login, in the system tray")
            detail: qsTr("Keeps measuring while the window is closed. Uses almost no energy.")
            on: card.presenter.loginOn
            pending: card.presenter.loginPending
            message: card.presenter.loginMessage
            onFlipped: on => card.presenter.setOpenAtLogin(on)
        }
    }
}
