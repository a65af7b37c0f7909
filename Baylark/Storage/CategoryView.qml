import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shared
import Baylark.Storage

// What the rule catalog found for one storage category, or for every category (Free Up Space,
// with the ghost-space card and the goal menu): one card per rule group, and the Collector bar
// while the Collector holds anything. Up, Down and the page keys scroll.
FocusScope {
    id: root

    required property CategoryPresenter presenter
    // The window's Collector presenter: the Collector bar is the shared module's.
    required property CollectorPresenter collector
    // The window's ghost-space card presenter, shared with the home screen.
    required property GhostPresenter ghost

    focus: true
    Component.onCompleted: root.presenter.appeared()
    Component.onDestruction: root.presenter.disappeared()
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

    Flickable {
        id: flick
        objectName: "categoryScroll"
        anchors.fill: parent
        contentWidth: width
        // Below the last card, room for the Collector bar while it shows.
        contentHeight: column.implicitHeight + 48
                       + PanelMotion.panelInset(collectorLoader.active,
                                                collectorLoader.height,
                                                collectorLoader.anchors.bottomMargin)
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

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
                    symbol: root.presenter.symbol
                    base: root.presenter.badge
                    size: 52
                }
                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: header.width - 52 - 14 * 3 - actions.width
                    spacing: 3
                    Text {
                        objectName: "categoryTitle"
                        width: parent.width
                        text: root.presenter.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: 26
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        objectName: "categoryFound"
                        width: parent.width
                        text: root.presenter.found
                        elide: Text.ElideRight
                        font.pixelSize: 13
                        color: Colors.textSecondary
                    }
                }
                Row {
                    id: actions
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 10
                    SecondaryButton {
                        id: goalButton
                        objectName: "goalMenu"
                        visible: root.presenter.showsGoalMenu
                        enabled: root.presenter.goalEnabled
                        large: true
                        symbol: root.presenter.goalSymbol
                        text: root.presenter.goalTitle
                        ToolTip.visible: hovered
                        ToolTip.delay: 600
                        ToolTip.text: root.presenter.goalTooltip
                        onClicked: goals.open()
                        Menu {
                            id: goals
                            objectName: "goalChoices"
                            y: goalButton.height + 4
                            Repeater {
                                model: root.presenter.goals
                                delegate: MenuItem {
                                    required property var modelData
                                    text: modelData.title
                                    onTriggered: root.presenter.chooseGoal(modelData.bytes)
                                }
                            }
                        }
                    }
                    PrimaryButton {
                        id: addAllSafe
                        objectName: "addAllSafe"
                        large: true
                        tint: Colors.green
                        symbol: "plus.circle.fill"
                        text: root.presenter.addAllSafeLabel
                        enabled: root.presenter.addAllSafeEnabled
                        onClicked: root.presenter.addAllSafeItems()
                    }
                }
            }

            GhostSpaceCard {
                objectName: "ghostCard"
                width: column.width
                visible: root.presenter.showsGhostCard && presenter.shown
                presenter: root.ghost
            }

            UnavailableView {
                objectName: "categoryEmpty"
                visible: root.presenter.empty
                width: column.width
                height: 300
                placeholder: root.presenter.placeholder
            }

            Repeater {
                model: root.presenter.cards
                delegate: Item {
                    id: slot
                    required property int index
                    required property var model
                    width: column.width
                    height: card.height
                    StaggeredAppear {
                        index: slot.index
                        width: column.width
                        height: card.height
                        GroupCard {
                            id: card
                            objectName: "groupCard" + slot.index
                            width: column.width
                            presenter: root.presenter
                            card: slot.model
                        }
                    }
                }
            }
        }
    }

    Loader {
        id: collectorLoader
        objectName: "collectorLoader"
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        readonly property bool wanted: root.collector.collectedCount > 0
        // The bar stays until its way out has ended.
        property bool holding: false
        active: wanted || holding
        sourceComponent: CollectorBar {
            objectName: "collectorBar"
            presenter: root.collector
            wanted: collectorLoader.wanted
            // After a Free the keys go back to the header's actions.
            keysAfter: addAllSafe.enabled ? addAllSafe
                                          : goalButton.visible && goalButton.enabled ? goalButton
                                                                                     : null
            Component.onCompleted: collectorLoader.holding = true
            onGone: collectorLoader.holding = false
        }
    }
}
