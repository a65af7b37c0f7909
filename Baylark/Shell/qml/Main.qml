import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shell

// The main window: its menu commands and its content. Every command reads the model when it
// runs; the enabled states are read again whenever a menu opens.
ApplicationWindow {
    id: window

    required property WindowModel shell

    objectName: "main"
    title: "Baylark"
    width: 1320
    height: 840
    minimumWidth: 1080
    minimumHeight: 660
    color: Colors.canvasBottom
    // Qt's own controls (menus, dialogs) in the kit's colours, in either appearance.
    palette.window: Colors.controls("window", Theme.dark)
    palette.windowText: Colors.controls("windowText", Theme.dark)
    palette.base: Colors.controls("base", Theme.dark)
    palette.alternateBase: Colors.controls("alternateBase", Theme.dark)
    palette.text: Colors.controls("text", Theme.dark)
    palette.button: Colors.controls("button", Theme.dark)
    palette.buttonText: Colors.controls("buttonText", Theme.dark)
    palette.brightText: Colors.controls("brightText", Theme.dark)
    palette.highlight: Colors.controls("highlight", Theme.dark)
    palette.highlightedText: Colors.controls("highlightedText", Theme.dark)
    palette.placeholderText: Colors.controls("placeholderText", Theme.dark)
    palette.toolTipBase: Colors.controls("toolTipBase", Theme.dark)
    palette.toolTipText: Colors.controls("toolTipText", Theme.dark)
    palette.light: Colors.controls("light", Theme.dark)
    palette.midlight: Colors.controls("midlight", Theme.dark)
    palette.mid: Colors.controls("mid", Theme.dark)
    palette.dark: Colors.controls("dark", Theme.dark)
    palette.shadow: Colors.controls("shadow", Theme.dark)
    palette.link: Colors.controls("link", Theme.dark)

    onVisibleChanged: if (visible) shell.mainWindowAppeared()

    menuBar: MenuBar {
        // A title opens its menu on a click, also while another menu is open. Qt's switch of the
        // open menu on hover made the click that followed close the menu just switched to.
        delegate: MenuBarItem {
            hoverEnabled: false
        }
        ShortcutMenu {
            title: qsTr("&File")
            onAboutToShow: window.shell.refreshCommands()
            Action {
                text: qsTr("Scan Folder…")
                shortcut: "Ctrl+O"
                onTriggered: window.shell.chooseFolderAndScan()
            }
            Action {
                text: qsTr("Rescan")
                shortcut: "Ctrl+R"
                onTriggered: window.shell.rescan()
            }
            MenuSeparator {}
            Action {
                objectName: "settingsAction"
                text: qsTr("Settings…")
                shortcut: "Ctrl+,"
                onTriggered: window.shell.openSettings()
            }
            MenuSeparator {}
            Action {
                objectName: "quitAction"
                text: qsTr("Quit")
                shortcut: StandardKey.Quit
                onTriggered: Qt.quit()
            }
        }
        ShortcutMenu {
            title: qsTr("&Edit")
            onAboutToShow: window.shell.refreshCommands()
            Action {
                text: qsTr("Undo Move to Trash")
                shortcut: "Ctrl+Z"
                enabled: window.shell.canUndoMoveToTrash
                onTriggered: window.shell.undoMoveToTrash()
            }
            MenuSeparator {}
            Action {
                text: qsTr("Move to Trash…")
                shortcut: "Ctrl+Backspace"
                enabled: window.shell.canMoveToTrash
                onTriggered: window.shell.moveSelectionToTrash()
            }
            Action {
                text: qsTr("Add to Collector")
                shortcut: "Ctrl+K"
                enabled: window.shell.canAddToCollector
                onTriggered: window.shell.addSelectionToCollector()
            }
        }
        ShortcutMenu {
            title: qsTr("&View")
            Action {
                text: qsTr("Map")
                shortcut: "Ctrl+1"
                onTriggered: window.shell.viewMode = 0
            }
            Action {
                objectName: "viewModeAction1"
                text: qsTr("Rings")
                shortcut: "Ctrl+2"
                enabled: window.shell.viewModeAvailable(1)
                onTriggered: window.shell.viewMode = 1
            }
            Action {
                objectName: "viewModeAction2"
                text: qsTr("List")
                shortcut: "Ctrl+3"
                enabled: window.shell.viewModeAvailable(2)
                onTriggered: window.shell.viewMode = 2
            }
            MenuSeparator {}
            Action {
                text: qsTr("Zoom In")
                shortcut: "Ctrl+Down"
                onTriggered: window.shell.zoomIn()
            }
            Action {
                text: qsTr("Zoom Out")
                shortcut: "Ctrl+Up"
                onTriggered: window.shell.zoomOut()
            }
            Action {
                text: qsTr("Preview")
                shortcut: "Ctrl+Y"
                onTriggered: window.shell.quickLook()
            }
        }
        Menu {
            title: qsTr("&Help")
            Action {
                objectName: "aboutAction"
                text: qsTr("About Baylark")
                onTriggered: window.shell.openSettings(2)
            }
            MenuItem {
                objectName: "checkForUpdatesItem"
                visible: window.shell.updatesShown
                height: visible ? implicitHeight : 0
                text: qsTr("Check for Updates…")
                enabled: window.shell.canCheckForUpdates
                onTriggered: window.shell.checkForUpdates()
            }
        }
    }

    ContentView {
        objectName: "content"
        anchors.fill: parent
        // The routed screen's keys work from the moment it shows, without a click inside it.
        focus: true
        shell: window.shell
    }
}
