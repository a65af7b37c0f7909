import QtQuick
import Baylark.Kit
import Baylark.Explore
import Baylark.Shared

// The explore screen: the header over the chosen presentation of the scan, the inspector at
// the top trailing corner, the Collector bar over the bottom edge, and the map's keys. The
// presentation is one Tab stop; a click in it, or choosing a presentation, gives it the keys.
FocusScope {
    id: root

    required property ExplorePresenter presenter
    // The window's Collector presenter: the Collector bar is the shared module's.
    required property CollectorPresenter collector
    // Where the window puts the map: the treemap pane is parented here and fills it. It shows in
    // map mode; rings and list are made here, each anew when its mode is chosen.
    readonly property Item mapArea: mapSlot

    focus: true
    Keys.onPressed: (event) => { event.accepted = root.presenter.explorePress(event.key) }

    Connections {
        target: root.presenter
        function onMapKeysRequested() { presentation.forceActiveFocus(Qt.OtherFocusReason) }
    }

    Column {
        anchors.fill: parent

        HeaderView {
            id: header
            width: parent.width
            presenter: root.presenter
        }

        Item {
            id: stack
            width: parent.width
            height: parent.height - header.height

            Rectangle {
                id: presentation
                objectName: "presentation"
                x: 16
                width: parent.width - 32
                height: parent.height - 16
                radius: 16
                color: Colors.panel(0.55, Theme.dark)
                LayoutMirroring.enabled: false
                LayoutMirroring.childrenInherit: true
                // The map's keys (arrows, Return, Space, Escape) reach the screen through it.
                focus: true
                activeFocusOnTab: true

                FocusRing {
                    shown: presentation.activeFocus
                    cornerRadius: presentation.radius
                }

                Item {
                    id: mapSlot
                    objectName: "mapSlot"
                    anchors.fill: parent
                    visible: root.presenter.viewMode === ExplorePresenter.Map
                }

                UndrawnNote {
                    z: 1
                    visible: mapSlot.visible && root.presenter.undrawnTitle !== ""
                    anchors.centerIn: parent
                    width: Math.min(parent.width - 48, 420)
                    presenter: root.presenter
                }

                Loader {
                    id: otherPresentation
                    objectName: "presentationLoader"
                    anchors.fill: parent
                    active: root.presenter.viewMode !== ExplorePresenter.Map
                    sourceComponent: root.presenter.viewMode === ExplorePresenter.Rings ? ringsPresentation
                                                                     : listPresentation
                }

                Component {
                    id: ringsPresentation
                    // The rings and their list give way to the inspector as the list does.
                    RingsPresentation {
                        presenter: root.presenter
                        trailingInset: PanelMotion.panelInset(inspector.wanted, inspector.width, 14)
                    }
                }

                Component {
                    id: listPresentation
                    // The panels float 14 points inside the presentation's edges.
                    ListModeView {
                        presenter: root.presenter
                        trailingInset: PanelMotion.panelInset(inspector.wanted,
                                                              inspector.width, 14)
                        bottomInset: PanelMotion.panelInset(collectorLoader.active,
                                                            collectorLoader.height, 14)
                    }
                }

                // Over the presentation, it sees every press inside without taking it from the
                // cell, arc or row under it.
                Item {
                    anchors.fill: parent
                    z: 1
                    PointHandler {
                        acceptedButtons: Qt.LeftButton | Qt.RightButton
                        onActiveChanged: if (active) presentation.forceActiveFocus(Qt.MouseFocusReason)
                    }
                }

                Connections {
                    target: root.presenter
                    function onStepRequested(delta) {
                        if (otherPresentation.item && otherPresentation.item.step)
                            otherPresentation.item.step(delta)
                    }
                    function onPageRequested(direction) {
                        if (otherPresentation.item && otherPresentation.item.page)
                            otherPresentation.item.page(direction)
                    }
                    function onJumpRequested(direction) {
                        if (otherPresentation.item && otherPresentation.item.jump)
                            otherPresentation.item.jump(direction)
                    }
                }
            }

            InspectorView {
                id: inspector
                objectName: "inspector"
                anchors.top: parent.top
                anchors.topMargin: 14
                // At the trailing corner, 30 points in; over the map it goes to the leading corner
                // where it would hide the selected cell.
                readonly property real trailingX: stack.width - 30 - inspector.width
                leading: root.presenter.viewMode === ExplorePresenter.Map
                         && root.presenter.inspectorLeading(
                             root.presenter.selectedCell,
                             Qt.rect(inspector.trailingX - presentation.x, 14, inspector.width,
                                     inspector.height),
                             presentation.width)
                // 0 at the trailing corner, 1 at the leading one; a change of side moves it over.
                property real side: inspector.leading ? 1 : 0
                Behavior on side {
                    enabled: !Theme.reduceMotion
                    NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                }
                x: inspector.trailingX + inspector.side * (30 - inspector.trailingX)
                // Never taller than the space beside the map: the panel scrolls instead.
                maxHeight: stack.height - 14 - 30
                presenter: root.presenter
            }

            Loader {
                id: collectorLoader
                objectName: "collectorLoader"
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 30
                readonly property bool wanted: root.collector.collectedCount > 0
                // The bar stays until its way out has ended.
                property bool holding: false
                active: wanted || holding
                sourceComponent: CollectorBar {
                    objectName: "collectorBar"
                    presenter: root.collector
                    wanted: collectorLoader.wanted
                    keysAfter: presentation
                    Component.onCompleted: collectorLoader.holding = true
                    onGone: collectorLoader.holding = false
                }
            }
        }
    }
}
