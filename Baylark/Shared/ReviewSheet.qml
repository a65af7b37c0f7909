import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Shared

// The last step before anything is removed: every collected item with how it will go.
FocusScope {
    id: root

    required property CollectorPresenter presenter
    // What cannot be undone reads in the colour of a verdict to review.
    readonly property color amber: Colors.safetyColor("review", Theme.dark)
    readonly property color amberPastel: Colors.safetyBackground("review", Theme.dark)

    // A popup sizes its content by the implicit size: a width alone would leave it at zero.
    implicitWidth: 620
    implicitHeight: column.implicitHeight + 44
    focus: true
    Keys.onEscapePressed: root.presenter.closeReview()
    // Return frees only when the button would; it is taken either way.
    Keys.onReturnPressed: root.presenter.freeUp()
    Keys.onEnterPressed: root.presenter.freeUp()

    // Opened, the sheet shows where Return acts, as a confirmation does: the ring on the free-up
    // button, or on Cancel while there is nothing to free. Shift+Tab from it reaches Cancel.
    function takeKeys() {
        const button = freeButton.enabled ? freeButton : cancelButton
        // A focus the button kept from the last time would come back without the ring.
        button.focus = false
        button.forceActiveFocus(Qt.TabFocusReason)
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Colors.canvasTop
    }

    Column {
        id: column
        x: 22
        y: 22
        width: root.width - 44
        spacing: 16

        Row {
            spacing: 12
            width: parent.width
            IconBadge {
                anchors.verticalCenter: parent.verticalCenter
                symbol: "sparkles"
                base: Colors.green
                size: 40
            }
            Column {
                width: parent.width - 52
                Text {
                    objectName: "reviewTitle"
                    width: parent.width
                    elide: Text.ElideRight
                    text: root.presenter.reviewTitle
                    font.pixelSize: 22
                    font.bold: true
                    color: Colors.textPrimary
                }
                Text {
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("Items go to the Trash (undo with Ctrl+Z). Tool-managed items, like Docker images, are removed by their own tool.")
                    font.pixelSize: 14
                    color: Colors.textSecondary
                }
                Text {
                    objectName: "goalNote"
                    visible: text !== ""
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: root.presenter.goalNote
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
                Row {
                    objectName: "permanentWarning"
                    visible: root.presenter.permanentWarning !== ""
                    spacing: 4
                    Text {
                        text: Symbols.glyph("exclamationmark.triangle.fill")
                        font.family: Symbols.fontFamily
                        font.pixelSize: 14
                        color: root.amber
                    }
                    Text {
                        text: root.presenter.permanentWarning
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: root.amber
                    }
                }
            }
        }

        Rectangle {
            objectName: "reviewList"
            visible: root.presenter.hasTree
            width: parent.width
            height: Math.max(260, Math.min(list.contentHeight, 420))
            radius: 10
            color: Colors.panel(0.55, Theme.dark)
            clip: true
            ListView {
                id: list
                anchors.fill: parent
                anchors.margins: 8
                model: root.presenter.reviewRows
                delegate: Item {
                    id: rowItem
                    required property int index
                    required property int node
                    required property string symbol
                    required property string category
                    required property string name
                    required property string path
                    required property string chip
                    required property bool isCommand
                    required property bool isBlocked
                    required property string badgeTooltip
                    required property bool permanent
                    required property bool hasSafety
                    required property string size
                    required property string safety
                    required property string safetyTooltip
                    objectName: "reviewRow" + index
                    width: list.width
                    height: rowLine.implicitHeight + 4
                    Row {
                        id: rowLine
                        y: 2
                        width: parent.width
                        spacing: 10
                        IconBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: rowItem.symbol
                            category: rowItem.category
                            base: Colors.categoryTint(rowItem.category)
                            size: 26
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: rowLine.width - 26 - trailing.width - 20
                            spacing: 1
                            Text {
                                width: parent.width
                                text: rowItem.name
                                maximumLineCount: 1
                                elide: Text.ElideRight
                                font.pixelSize: 13
                                color: Colors.textPrimary
                            }
                            Text {
                                width: parent.width
                                text: rowItem.path
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                                font.pixelSize: 12
                                color: Colors.textTertiary
                            }
                        }
                        Row {
                            id: trailing
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 10
                            Rectangle {
                                objectName: "commandChip"
                                visible: rowItem.isCommand
                                anchors.verticalCenter: parent.verticalCenter
                                width: chipText.implicitWidth + 12
                                height: chipText.implicitHeight + 4
                                radius: height / 2
                                color: Colors.hoverFill
                                Text {
                                    id: chipText
                                    anchors.centerIn: parent
                                    text: rowItem.chip
                                    font.family: "monospace"
                                    font.pixelSize: 11
                                    color: Colors.textSecondary
                                }
                                HoverHandler { id: chipHover }
                                ToolTip.visible: chipHover.hovered
                                ToolTip.text: rowItem.badgeTooltip
                            }
                            Rectangle {
                                objectName: "permanentChip"
                                visible: rowItem.permanent
                                anchors.verticalCenter: parent.verticalCenter
                                width: permanentText.implicitWidth + 12
                                height: permanentText.implicitHeight + 4
                                radius: height / 2
                                color: root.amberPastel
                                Text {
                                    id: permanentText
                                    anchors.centerIn: parent
                                    text: qsTr("Permanent")
                                    font.pixelSize: 10
                                    font.weight: Font.DemiBold
                                    color: root.amber
                                }
                            }
                            Text {
                                objectName: "skippedMarker"
                                visible: rowItem.isBlocked
                                anchors.verticalCenter: parent.verticalCenter
                                text: Symbols.glyph("nosign")
                                font.family: Symbols.fontFamily
                                font.pixelSize: 14
                                color: Colors.textTertiary
                                HoverHandler { id: skipHover }
                                ToolTip.visible: skipHover.hovered
                                ToolTip.text: rowItem.badgeTooltip
                            }
                            Rectangle {
                                visible: rowItem.hasSafety
                                anchors.verticalCenter: parent.verticalCenter
                                width: 7
                                height: 7
                                radius: 3.5
                                color: rowItem.hasSafety
                                       ? Colors.safetyColor(rowItem.safety, Theme.dark)
                                       : Colors.clear
                                HoverHandler { id: dotHover }
                                ToolTip.visible: dotHover.hovered
                                ToolTip.text: rowItem.safetyTooltip
                            }
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: rowItem.size
                                font.pixelSize: 13
                                color: Colors.textSecondary
                            }
                            IconButton {
                                anchors.verticalCenter: parent.verticalCenter
                                symbol: "minus"
                                Accessible.name: qsTr("Remove from Collector")
                                onClicked: root.presenter.collect(rowItem.node)
                            }
                        }
                    }
                }
            }
        }

        // While nothing can be removed: why, beside the way to the settings that say more.
        Item {
            objectName: "reviewRefused"
            visible: root.presenter.refusedReason !== ""
            width: parent.width
            height: visible ? Math.max(refusedText.implicitHeight, refusedSettings.height) : 0
            Text {
                id: refusedText
                objectName: "reviewRefusedReason"
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - refusedSettings.width - 12
                wrapMode: Text.Wrap
                text: root.presenter.refusedReason
                font.pixelSize: 13
                color: Colors.destructiveLabel
            }
            SecondaryButton {
                id: refusedSettings
                objectName: "reviewRefusedSettings"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("Settings…")
                onClicked: root.presenter.openSettings()
            }
        }

        Item {
            width: parent.width
            height: Math.max(cancelButton.height, freeButton.height)
            SecondaryButton {
                id: cancelButton
                objectName: "reviewCancel"
                large: true
                text: qsTr("Cancel")
                onClicked: root.presenter.closeReview()
            }
            PrimaryButton {
                id: freeButton
                objectName: "freeButton"
                anchors.right: parent.right
                large: true
                tint: Colors.accent
                symbol: "trash"
                text: root.presenter.freeButtonText
                enabled: root.presenter.canFreeUp
                onClicked: root.presenter.freeUp()
            }
        }
    }
}
