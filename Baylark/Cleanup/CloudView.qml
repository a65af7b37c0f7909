import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// The Keep in the Cloud screen: the header with the filter, the access gate or the empty state,
// one card per listed root, the busy line and the footer.
Item {
    id: root

    required property CloudPresenter presenter

    // Whether the filter took the keys in this appearance: it takes them once, as it shows.
    property bool keysTaken: false

    // The filter takes the keys as soon as it shows; with nothing to filter they stay where they
    // were (the sidebar's row, with its ring).
    function takeKeys() {
        if (root.keysTaken || !filterRow.visible)
            return
        root.keysTaken = true
        filterPicker.forceActiveFocus()
    }

    // Every appearance loads (with access).
    Component.onCompleted: {
        root.presenter.appeared()
        root.takeKeys()
    }

    Flickable {
        id: scroller
        objectName: "cloudScroller"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        Column {
            id: column
            width: Math.min(scroller.width - 48, 900)
            x: (scroller.width - width) / 2
            y: 24
            spacing: 18

            Item {
                width: parent.width
                height: 52
                IconBadge {
                    id: badge
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "icloud.fill"
                    base: Colors.blue
                    size: 52
                }
                Column {
                    anchors.left: badge.right
                    anchors.leftMargin: 14
                    anchors.right: filterRow.visible ? filterRow.left : parent.right
                    anchors.rightMargin: filterRow.visible ? 14 : 0
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Text {
                        objectName: "cloudTitle"
                        text: root.presenter.title
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        width: parent.width
                        text: root.presenter.subtitle
                        wrapMode: Text.Wrap
                        maximumLineCount: 2
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
                Row {
                    id: filterRow
                    // Hidden, it holds no keys either: they move on to the next control, which
                    // draws its ring.
                    visible: root.presenter.controlsShown
                    onVisibleChanged: {
                        if (visible)
                            root.takeKeys()
                        else if (filterPicker.activeFocus)
                            root.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    }
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.presenter.filterLabel
                        font.pixelSize: 13
                        color: Colors.textPrimary
                    }
                    ComboBox {
                        id: filterPicker
                        objectName: "cloudFilter"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 120
                        model: root.presenter.filterLabels
                        currentIndex: root.presenter.filter
                        onActivated: index => root.presenter.filter = index
                        Accessible.name: root.presenter.filterLabel
                        FocusRing {
                            shown: filterPicker.activeFocus
                            cornerRadius: 4
                        }
                    }
                }
            }

            Column {
                objectName: "cloudGate"
                visible: root.presenter.notice === CloudPresenter.AccessGate
                width: parent.width
                spacing: 12
                UnavailableView {
                    width: parent.width
                    height: 260
                    placeholder: root.presenter.placeholder
                }
                PrimaryButton {
                    objectName: "cloudOpenSettings"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: root.presenter.settingsButtonShown
                    large: true
                    tint: Colors.accent
                    text: qsTr("Open Settings")
                }
            }

            UnavailableView {
                objectName: "cloudEmpty"
                visible: root.presenter.notice === CloudPresenter.NoRoots
                width: parent.width
                height: visible ? 260 : 0
                placeholder: root.presenter.placeholder
            }

            Repeater {
                model: root.presenter.cards
                delegate: CloudCard {
                    width: column.width
                    presenter: root.presenter
                }
            }

            Item {
                objectName: "cloudBusy"
                visible: root.presenter.scanning
                width: parent.width
                height: visible ? busyRow.implicitHeight : 0
                Row {
                    id: busyRow
                    anchors.horizontalCenter: parent.horizontalCenter
                    spacing: 10
                    ActivitySpinner {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: root.presenter.busyText
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
            }

            Row {
                objectName: "cloudFooter"
                visible: root.presenter.controlsShown
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: Symbols.glyph("checkmark.shield")
                    font.family: Symbols.fontFamily
                    font.pixelSize: 13
                    color: Colors.textSecondary
                }
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, column.width - 40)
                    text: root.presenter.footerText
                    wrapMode: Text.Wrap
                    font.pixelSize: 11
                    color: Colors.textSecondary
                }
            }
        }
    }

    CloudConfirmation {
        presenter: root.presenter
    }
}
