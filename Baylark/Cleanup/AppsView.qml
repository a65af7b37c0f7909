import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// The Uninstall Apps screen: the header, the search, order and filter, the list of apps the user
// may remove with the expanded row's leftovers, and the count of the apps the system manages.
Item {
    id: root

    required property AppsPresenter presenter

    // Every appearance asks for the list; the search takes the keys at once.
    Component.onCompleted: {
        root.presenter.appeared()
        searchInput.forceActiveFocus()
    }

    // A row that goes (its app uninstalled) leaves the keys to the row that takes its place; a
    // row whose panel closes over them keeps them on its own button.
    RowKeys {
        view: root
        rows: appRows
    }

    Flickable {
        id: scroller
        objectName: "appsScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 18

            Item {
                id: header
                width: parent.width
                height: 52
                IconBadge {
                    id: badge
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "shippingbox.fill"
                    base: Colors.blue
                    size: 52
                }
                Column {
                    anchors.left: badge.right
                    anchors.leftMargin: 14
                    anchors.right: headerTrailing.left
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        text: qsTr("Uninstall Apps")
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: qsTr("Remove an app with everything it left behind: caches, settings, containers, logs.")
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
                Row {
                    id: headerTrailing
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 14
                    BusyIndicator {
                        objectName: "appsLoading"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: root.presenter.loading
                        running: visible
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                    IconButton {
                        objectName: "appsRefresh"
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "arrow.clockwise"
                        text: qsTr("Refresh")
                        tint: Colors.textSecondary
                        enabled: !root.presenter.loading
                        ToolTip.text: text
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        onClicked: root.presenter.refresh()
                    }
                }
            }

            Item {
                width: parent.width
                height: controls.height
                Row {
                    id: controls
                    spacing: 12
                    height: 30
                    Rectangle {
                        objectName: "appsSearch"
                        width: Math.min(260, column.width / 3)
                        height: parent.height
                        radius: 8
                        color: Colors.panel(0.9, Theme.dark)
                        border.width: 1
                        border.color: Colors.hairline
                        FocusRing {
                            shown: searchInput.activeFocus
                            cornerRadius: 8
                        }
                        Text {
                            id: glass
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("magnifyingglass")
                            font.family: Symbols.fontFamily
                            font.pixelSize: 15
                            color: Colors.textTertiary
                        }
                        TextInput {
                            id: searchInput
                            objectName: "appsSearchField"
                            anchors.left: glass.right
                            anchors.leftMargin: 6
                            anchors.right: parent.right
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            clip: true
                            font.pixelSize: 13
                            color: Colors.textPrimary
                            selectByMouse: true
                            activeFocusOnTab: true
                            text: root.presenter.query
                            onTextEdited: root.presenter.query = text
                            Accessible.role: Accessible.EditableText
                            Accessible.name: qsTr("Search apps")
                            Text {
                                anchors.fill: parent
                                visible: searchInput.text === ""
                                text: qsTr("Search apps")
                                font: searchInput.font
                                color: Colors.textTertiary
                            }
                        }
                    }
                    AppsSortPicker {
                        anchors.verticalCenter: parent.verticalCenter
                        presenter: root.presenter
                    }
                    CheckBox {
                        id: unused
                        objectName: "appsUnusedOnly"
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Unused for 6 months")
                        checked: root.presenter.unusedOnly
                        onToggled: root.presenter.unusedOnly = checked
                        FocusRing {
                            shown: unused.visualFocus
                            cornerRadius: 4
                        }
                        contentItem: Text {
                            leftPadding: unused.indicator.width + unused.spacing
                            verticalAlignment: Text.AlignVCenter
                            text: unused.text
                            font.pixelSize: 13
                            color: Colors.textPrimary
                        }
                    }
                }
                Text {
                    objectName: "appsCounts"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    visible: text !== ""
                    text: root.presenter.countsText
                    font.pixelSize: 12
                    color: Colors.textSecondary
                }
            }

            Item {
                objectName: "appsSpinner"
                visible: root.presenter.content === AppsPresenter.Loading
                width: parent.width
                height: visible ? 240 : 0
                BusyIndicator {
                    anchors.centerIn: parent
                    running: parent.visible
                }
            }

            UnavailableView {
                objectName: "appsUnavailable"
                visible: root.presenter.content === AppsPresenter.Unavailable
                width: parent.width
                height: visible ? 240 : 0
                placeholder: root.presenter.placeholder
            }

            Card {
                objectName: "appsList"
                visible: root.presenter.content === AppsPresenter.Apps
                width: parent.width
                height: visible ? rows.implicitHeight : 0
                radius: 14
                Column {
                    id: rows
                    width: parent.width
                    Repeater {
                        id: appRows
                        model: root.presenter.apps
                        delegate: AppRow {
                            width: rows.width
                            presenter: root.presenter
                        }
                    }
                }
            }

            Text {
                objectName: "appsFooter"
                visible: text !== ""
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                text: root.presenter.footerText
                font.pixelSize: 11
                color: Colors.textTertiary
            }
        }
    }

    AppsConfirmation {
        presenter: root.presenter
    }
}
