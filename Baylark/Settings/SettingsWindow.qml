pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Settings

// The settings window: General, Exclusions and About. Every control writes its preference at
// once; closing the window only hides it.
ApplicationWindow {
    id: window

    required property SettingsPresenter presenter
    property url iconSource: ""

    objectName: "settings"
    title: qsTr("Settings")
    width: presenter.windowWidth
    minimumWidth: presenter.windowWidth
    maximumWidth: presenter.windowWidth
    height: tabs.height + held.height + [general, exclusions, about][presenter.currentTab].implicitHeight + 1
    color: Colors.canvasBottom
    palette.window: Colors.canvasBottom
    palette.windowText: Colors.textPrimary
    palette.base: Colors.panel(1, Theme.dark)
    palette.text: Colors.textPrimary
    palette.button: Colors.panel(1, Theme.dark)
    palette.buttonText: Colors.textPrimary
    palette.highlight: Colors.labelledFill(Colors.accent)
    palette.highlightedText: Colors.onTint
    palette.mid: Colors.hairline

    Shortcut {
        sequences: [StandardKey.Close, "Escape"]
        onActivated: window.close()
    }

    // Each time it opens, the keys start on the shown tab's first control, drawn with its ring:
    // the window shows where Return acts before any Tab.
    function takeKeys() {
        const holder = window.activeFocusItem
        if (holder && holder !== window.contentItem) {
            // The control that kept the keys while the window was away draws its ring again.
            if (holder.focusReason !== undefined && !Keyboard.ringShown(true, holder.focusReason)) {
                window.contentItem.forceActiveFocus()
                holder.forceActiveFocus(Qt.TabFocusReason)
            }
            return
        }
        const first = tabs.nextItemInFocusChain(true)
        const control = first && first !== tabs ? first : tabs
        control.forceActiveFocus(Qt.TabFocusReason)
    }
    onVisibleChanged: if (visible) Qt.callLater(window.takeKeys)

    TabBar {
        id: tabs
        objectName: "settingsTabs"
        width: parent.width
        currentIndex: window.presenter.currentTab
        onCurrentIndexChanged: window.presenter.currentTab = currentIndex
        background: Rectangle { color: Colors.canvasTop }
        // One Tab stop: Left and Right (Home, End) show the tab beside, as the window's tabs are
        // walked on a desktop.
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.PageTabList
        Keys.onPressed: event => {
            const step = event.key === Qt.Key_Left ? Qt.Key_Up
                       : event.key === Qt.Key_Right ? Qt.Key_Down
                       : event.key === Qt.Key_Home || event.key === Qt.Key_End ? event.key : -1
            const next = Keyboard.listStep(step, tabs.currentIndex, tabs.count, 1)
            if (next < 0)
                return
            tabs.setCurrentIndex(next)
            event.accepted = true
        }
        Repeater {
            model: window.presenter.tabTitles
            delegate: TabButton {
                id: tab
                required property string modelData
                required property int index
                objectName: "settingsTab" + index
                width: window.width / 3
                // The bar takes the keys, not each tab.
                focusPolicy: Qt.NoFocus
                contentItem: Column {
                    spacing: 2
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: Symbols.glyph(window.presenter.tabSymbols[tab.index])
                        font.family: Symbols.fontFamily
                        font.pixelSize: 20
                        color: tab.checked ? Colors.accentLabel : Colors.textSecondary
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: tab.modelData
                        font.pixelSize: 12
                        color: tab.checked ? Colors.accentLabel : Colors.textSecondary
                    }
                }
                background: Rectangle {
                    color: tab.checked ? Colors.selectionFill : "transparent"
                    // Inside the tab, clear of the window's edge.
                    Item {
                        anchors.fill: parent
                        anchors.margins: 5
                        FocusRing {
                            shown: tab.checked && Keyboard.ringShown(tabs.activeFocus, tabs.focusReason)
                            cornerRadius: 6
                        }
                    }
                }
            }
        }
    }

    // A settings file Baylark cannot use as it stands: why, and the user's word to set it aside.
    Rectangle {
        id: held
        objectName: "heldSettings"
        readonly property bool shown: window.presenter.heldText !== ""
                                      || window.presenter.afreshMessage !== ""
        anchors.top: tabs.bottom
        anchors.topMargin: 1
        width: parent.width
        visible: shown
        height: shown ? heldColumn.implicitHeight + 28 : 0
        color: Colors.canvasTop
        Column {
            id: heldColumn
            x: 24
            y: 14
            width: parent.width - 48
            spacing: 10
            Text {
                objectName: "heldText"
                visible: text !== ""
                width: parent.width
                text: window.presenter.heldText
                font.pixelSize: 12
                color: Colors.destructiveLabel
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "afreshNote"
                visible: text !== ""
                width: parent.width
                text: window.presenter.afreshNote
                font.pixelSize: 12
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
            Text {
                objectName: "afreshMessage"
                visible: text !== ""
                width: parent.width
                text: window.presenter.afreshMessage
                font.pixelSize: 12
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
            SecondaryButton {
                objectName: "startAfreshButton"
                visible: window.presenter.canSetAside
                enabled: !window.presenter.settingAside
                text: qsTr("Set Aside and Start Afresh")
                onClicked: window.presenter.startAfresh()
                // Set aside, it goes with the keys: they land on the first control, ringed.
                onActiveFocusChanged: if (!activeFocus) Qt.callLater(window.takeKeys)
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Colors.hairline
        }
    }

    Item {
        anchors.top: held.bottom
        anchors.topMargin: 1
        anchors.bottom: parent.bottom
        width: parent.width
        GeneralTab {
            id: general
            objectName: "settingsPage0"
            width: parent.width
            visible: window.presenter.currentTab === 0
            presenter: window.presenter
        }
        ExclusionsTab {
            id: exclusions
            objectName: "settingsPage1"
            width: parent.width
            visible: window.presenter.currentTab === 1
            presenter: window.presenter
        }
        AboutTab {
            id: about
            objectName: "settingsPage2"
            width: parent.width
            visible: window.presenter.currentTab === 2
            presenter: window.presenter
            iconSource: window.iconSource
        }
    }
}
