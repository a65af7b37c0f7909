pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Settings

// The Exclusions tab: the folders never scanned or cleaned, added several at once, removed by
// selection; a change applies on the next scan. The list is one Tab stop: the arrows select a
// row, Delete (or "−") removes it.
Item {
    id: tab

    required property SettingsPresenter presenter

    implicitHeight: content.implicitHeight + 40

    Column {
        id: content
        x: 24
        y: 20
        width: parent.width - 48
        spacing: 8

        Text {
            text: qsTr("Never scanned or cleaned")
            font.pixelSize: 12
            font.bold: true
            color: Colors.textSecondary
        }
        Rectangle {
            width: parent.width
            height: 180
            radius: 8
            color: Colors.panel(1, Theme.dark)
            border.width: 1
            border.color: Colors.hairline
            // Around the frame, which does not clip it.
            FocusRing {
                shown: list.activeFocus
                cornerRadius: 8
            }
            ListView {
                id: list
                objectName: "exclusionList"
                anchors.fill: parent
                anchors.margins: 4
                clip: true
                activeFocusOnTab: true
                model: tab.presenter.exclusions
                Accessible.role: Accessible.List
                Accessible.name: qsTr("Never scanned or cleaned")
                // The row of the selection, wherever the list puts it.
                function selectedRow() {
                    for (let i = 0; i < count; ++i)
                        if (tab.presenter.exclusions.get(i).path === tab.presenter.selection)
                            return i
                    return -1
                }
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Delete || event.key === Qt.Key_Backspace) {
                        if (tab.presenter.canRemove)
                            tab.presenter.removeSelected()
                        event.accepted = true
                        return
                    }
                    const next = Keyboard.listStep(event.key, list.selectedRow(), list.count, 6)
                    if (next < 0)
                        return
                    tab.presenter.selection = tab.presenter.exclusions.get(next).path
                    list.positionViewAtIndex(next, ListView.Contain)
                    event.accepted = true
                }
                delegate: Rectangle {
                    id: row
                    required property string path
                    required property string shown
                    required property string note
                    objectName: "exclusionRow"
                    width: list.width
                    height: 28
                    radius: 5
                    color: tab.presenter.selection === path ? Colors.selectionFill : "transparent"
                    Row {
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 8
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("folder")
                            font.family: Symbols.fontFamily
                            font.pixelSize: 15
                            color: Colors.accent
                        }
                        Text {
                            objectName: "exclusionPath"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.shown
                            font.pixelSize: 13
                            color: row.note === "" ? Colors.textPrimary : Colors.textSecondary
                            elide: Text.ElideMiddle
                            width: list.width - 48 - (note.visible ? note.width + 8 : 0)
                        }
                        Text {
                            id: note
                            objectName: "exclusionNote"
                            visible: row.note !== ""
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.note
                            font.pixelSize: 11
                            color: Colors.destructive
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: tab.presenter.selection = row.path
                    }
                }
            }
        }
        Item {
            width: parent.width
            height: addButton.implicitHeight
            Row {
                spacing: 4
                IconButton {
                    id: addButton
                    objectName: "addFolderButton"
                    symbol: "plus"
                    Accessible.name: qsTr("Add Folder…")
                    onClicked: tab.presenter.addFolders()
                }
                IconButton {
                    objectName: "removeFolderButton"
                    symbol: "minus"
                    Accessible.name: qsTr("Remove")
                    enabled: tab.presenter.canRemove
                    opacity: enabled ? 1 : 0.4
                    onClicked: tab.presenter.removeSelected()
                }
            }
            SecondaryButton {
                objectName: "rescanButton"
                anchors.right: parent.right
                text: qsTr("Rescan")
                onClicked: tab.presenter.rescan()
            }
        }
        Text {
            objectName: "exclusionsWaiting"
            visible: text !== ""
            width: parent.width
            text: tab.presenter.waitingNotes["exclusions"] || ""
            font.pixelSize: 12
            color: Colors.destructiveLabel
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "exclusionMessage"
            visible: text !== ""
            width: parent.width
            text: tab.presenter.exclusionMessage
            font.pixelSize: 12
            color: Colors.destructiveLabel
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: qsTr("Baylark skips these folders entirely. Changes apply on the next scan.")
            font.pixelSize: 11
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
    }
}
