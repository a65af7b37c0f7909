pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Settings

// The General tab: one row per preference, each written as it changes.
Item {
    id: tab

    required property SettingsPresenter presenter

    implicitHeight: form.implicitHeight + 40

    Column {
        id: form
        x: 24
        y: 20
        width: parent.width - 48

        SettingRow {
            label: qsTr("Appearance")
            note: tab.presenter.waitingNotes["appearance"] || ""
            // One Tab stop: Left and Right move between the choices, Return or Space chooses.
            SegmentedControl {
                objectName: "appearancePicker"
                labels: tab.presenter.appearanceChoices
                chosen: tab.presenter.appearanceIndex
                segmentName: "appearance"
                Accessible.name: qsTr("Appearance")
                onPicked: index => tab.presenter.appearanceIndex = index
            }
        }
        SettingRow {
            label: qsTr("Scan automatically at launch")
            note: tab.presenter.waitingNotes["scanAtLaunch"] || ""
            ComboBox {
                objectName: "scanAtLaunchPicker"
                width: 170
                model: tab.presenter.scanChoices
                currentIndex: tab.presenter.scanIndex
                onActivated: index => tab.presenter.scanIndex = index
            }
        }
        SettingRow {
            label: qsTr("Show Baylark in the system tray")
            note: tab.presenter.waitingNotes["showMenuBarItem"] || ""
            SwitchToggle {
                objectName: "showInTraySwitch"
                text: qsTr("Show Baylark in the system tray")
                tint: Colors.accent
                checked: tab.presenter.showInTray
                onToggled: tab.presenter.showInTray = checked
            }
        }
        SettingRow {
            label: qsTr("Open at login, in the system tray")
            SwitchToggle {
                objectName: "openAtLoginSwitch"
                text: qsTr("Open at login, in the system tray")
                tint: Colors.accent
                checked: tab.presenter.openAtLogin
                onToggled: {
                    tab.presenter.openAtLogin = checked
                    checked = Qt.binding(() => tab.presenter.openAtLogin)
                }
            }
        }
        Text {
            objectName: "loginCaption"
            visible: text !== ""
            width: parent.width
            text: tab.presenter.loginCaption
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        SettingRow {
            label: qsTr("Alert me before my disk fills up")
            note: tab.presenter.waitingNotes["notificationsEnabled"] || ""
            SwitchToggle {
                objectName: "alertsSwitch"
                text: qsTr("Alert me before my disk fills up")
                tint: Colors.accent
                checked: tab.presenter.alerts
                onToggled: {
                    tab.presenter.alerts = checked
                    checked = Qt.binding(() => tab.presenter.alerts)
                }
            }
        }
        Text {
            objectName: "alertsCaption"
            visible: text !== ""
            width: parent.width
            text: tab.presenter.alertsCaption
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
        SettingRow {
            label: qsTr("Play sounds")
            note: tab.presenter.waitingNotes["playSounds"] || ""
            SwitchToggle {
                objectName: "playSoundsSwitch"
                text: qsTr("Play sounds")
                tint: Colors.accent
                checked: tab.presenter.playSounds
                onToggled: tab.presenter.playSounds = checked
            }
        }
        Column {
            objectName: "updatesSection"
            visible: tab.presenter.updatesShown
            width: parent.width
            Text {
                topPadding: 14
                bottomPadding: 4
                text: qsTr("Updates")
                font.pixelSize: 12
                font.bold: true
                color: Colors.textSecondary
            }
            SettingRow {
                label: qsTr("Check for updates automatically")
                SwitchToggle {
                    objectName: "automaticChecksSwitch"
                    text: qsTr("Check for updates automatically")
                    tint: Colors.accent
                    checked: tab.presenter.automaticChecks
                    onToggled: tab.presenter.automaticChecks = checked
                }
            }
            SettingRow {
                label: qsTr("Download and install updates automatically")
                SwitchToggle {
                    objectName: "automaticInstallsSwitch"
                    text: qsTr("Download and install updates automatically")
                    tint: Colors.accent
                    enabled: tab.presenter.installsEnabled
                    checked: tab.presenter.automaticInstalls
                    onToggled: tab.presenter.automaticInstalls = checked
                }
            }
            SettingRow {
                label: tab.presenter.updatesVersion
                Button {
                    objectName: "checkNowButton"
                    text: qsTr("Check Now")
                    enabled: tab.presenter.checkNowEnabled
                    onClicked: tab.presenter.checkNow()
                }
            }
        }
        SettingRow {
            objectName: "accessRow"
            visible: tab.presenter.accessShown
            label: qsTr("Full Disk Access")
            Text {
                objectName: "accessStatus"
                text: tab.presenter.accessText
                font.pixelSize: 13
                font.bold: true
                color: Colors.safetyColor(tab.presenter.accessSafety, Theme.dark)
            }
        }
    }
}
