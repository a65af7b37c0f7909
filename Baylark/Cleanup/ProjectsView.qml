pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// The Projects screen: the header, one card per dormant or hibernated project fading in one
// after another, or the empty view. Up, Down and the page keys scroll; Tab walks the buttons.
FocusScope {
    id: root

    required property ProjectsPresenter presenter

    focus: true
    Keys.onPressed: (event) => {
        const page = flick.height - 60
        const steps = {
            [Qt.Key_Down]: 40, [Qt.Key_Up]: -40,
            [Qt.Key_PageDown]: page, [Qt.Key_PageUp]: -page
        }
        if (!(event.key in steps))
            return
        const most = Math.max(0, flick.contentHeight - flick.height)
        flick.contentY = Math.max(0, Math.min(most, flick.contentY + steps[event.key]))
        event.accepted = true
    }

    // A card that moved (a project asleep goes to the end) keeps the keys on its action; where a
    // card went, the one that took its place gets them.
    RowKeys {
        view: root
        rows: cards
    }

    Flickable {
        id: flick
        objectName: "projectsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        // Shown while there is something to scroll, and only then.
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        Column {
            id: column
            x: 24
            y: 24
            width: flick.width - 48
            spacing: 18

            Row {
                id: header
                width: parent.width
                spacing: 14

                IconBadge {
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: "moon.zzz.fill"
                    base: root.presenter.tint
                    size: 52
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: header.width - 52 - 14
                    spacing: 3
                    Text {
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
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
            }

            // While nothing can be removed, why, and the way to the settings that say more.
            Row {
                objectName: "projectsRefused"
                visible: root.presenter.refusedReason !== ""
                width: parent.width
                height: visible ? implicitHeight : 0
                spacing: 12
                Text {
                    objectName: "refusedReason"
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.min(implicitWidth, parent.width - refusedSettings.width - 12)
                    wrapMode: Text.Wrap
                    text: root.presenter.refusedReason
                    font.pixelSize: 12
                    color: Colors.destructiveLabel
                }
                SecondaryButton {
                    id: refusedSettings
                    objectName: "refusedSettings"
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("Settings…")
                    onClicked: root.presenter.openSettings()
                }
            }

            UnavailableView {
                objectName: "projectsEmpty"
                visible: root.presenter.empty
                width: column.width
                height: visible ? 280 : 0
                placeholder: root.presenter.placeholder
            }

            Repeater {
                id: cards
                model: root.presenter.cards
                delegate: Item {
                    id: slot
                    required property int index
                    required property string path
                    required property string name
                    required property string shownPath
                    required property string cardState
                    required property bool hibernated
                    required property var chips
                    required property string lastChange
                    required property string size
                    required property string caption
                    required property string wakeNote
                    width: column.width
                    height: card.height
                    function takeKeys() { card.takeKeys() }
                    StaggeredAppear {
                        index: slot.index
                        width: column.width
                        height: card.height
                        ProjectCard {
                            id: card
                            width: column.width
                            presenter: root.presenter
                            path: slot.path
                            name: slot.name
                            shownPath: slot.shownPath
                            cardState: slot.cardState
                            hibernated: slot.hibernated
                            chips: slot.chips
                            lastChange: slot.lastChange
                            size: slot.size
                            caption: slot.caption
                            wakeNote: slot.wakeNote
                        }
                    }
                }
            }
        }
    }
}
