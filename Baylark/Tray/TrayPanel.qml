pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Tray

// The system tray's panel (its figures read again by the application at each opening): the startup volume's space, the forecast, what the last scan can
// free, and the ways into the main window. A frameless popup that closes on Escape or when it
// loses focus.
Window {
    id: panel

    required property TrayPresenter presenter
    property url iconSource: ""

    objectName: "trayPanel"
    flags: Qt.Tool | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint
    width: presenter.panelWidth
    height: content.implicitHeight + 28
    color: Colors.canvasBottom

    onActiveChanged: if (!active) close()
    // Each opening starts with no button under the keys.
    onVisibleChanged: if (visible) start.forceActiveFocus()

    Shortcut {
        sequence: "Escape"
        onActivated: panel.close()
    }

    Rectangle {
        anchors.fill: parent
        color: Colors.clear
        border.width: 1
        border.color: Colors.hairline
    }

    // Down or Tab from nowhere reaches the first button.
    Item {
        id: start
        anchors.fill: parent
        focus: true
        Keys.onDownPressed: start.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }

    Column {
        id: content
        x: 14
        y: 14
        width: panel.width - 28
        spacing: 12

        Row {
            spacing: 10
            Image {
                width: 28
                height: 28
                anchors.verticalCenter: parent.verticalCenter
                source: panel.iconSource
                sourceSize: Qt.size(56, 56)
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 1
                Text {
                    objectName: "trayTitle"
                    text: panel.presenter.title
                    font.pixelSize: 13
                    font.bold: true
                    color: Colors.textPrimary
                }
                Text {
                    objectName: "trayCaption"
                    visible: text !== ""
                    text: panel.presenter.caption
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }
        }
        Item {
            objectName: "trayBar"
            visible: panel.presenter.showBar
            width: parent.width
            height: 8
            Rectangle {
                anchors.fill: parent
                radius: 4
                color: Colors.track
            }
            Rectangle {
                width: parent.width * panel.presenter.usedFraction
                height: parent.height
                radius: 4
                gradient: Gradient {
                    orientation: Gradient.Horizontal
                    GradientStop { position: 0; color: Colors.blue }
                    GradientStop { position: 1; color: Colors.violet }
                }
            }
        }
        Item {
            objectName: "trayForecast"
            width: parent.width
            height: 22
            Row {
                spacing: 8
                IconBadge {
                    symbol: "cloud.sun.fill"
                    base: Colors.sky
                    size: 22
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.presenter.forecast
                    font.pixelSize: 13
                    color: Colors.textPrimary
                }
            }
            MouseArea {
                anchors.fill: parent
                onClicked: panel.presenter.openMain("trends")
            }
        }
        Row {
            objectName: "trayReclaim"
            visible: panel.presenter.reclaim !== ""
            spacing: 8
            IconBadge {
                symbol: "sparkles"
                base: Colors.green
                size: 22
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: panel.presenter.reclaim
                font.pixelSize: 13
                color: Colors.textPrimary
            }
        }
        Rectangle { width: parent.width; height: 1; color: Colors.hairline }
        Column {
            width: parent.width
            Repeater {
                model: [
                    { name: "trayOpen", title: qsTr("Open Baylark"), screen: "explore" },
                    { name: "trayFree", title: qsTr("Free Up Space…"), screen: "reclaim" },
                    { name: "trayWeather", title: qsTr("Storage Weather…"), screen: "trends" },
                    { name: "trayRescan", title: qsTr("Rescan"), screen: "" }
                ]
                delegate: TrayButton {
                    required property var modelData
                    objectName: modelData.name
                    width: parent.width
                    text: modelData.title
                    onClicked: modelData.screen === "" ? panel.presenter.rescan()
                                                       : panel.presenter.openMain(modelData.screen)
                }
            }
        }
        Rectangle { width: parent.width; height: 1; color: Colors.hairline }
        TrayButton {
            objectName: "trayQuit"
            width: parent.width
            text: qsTr("Quit Baylark")
            onClicked: panel.presenter.quit()
        }
    }
}
