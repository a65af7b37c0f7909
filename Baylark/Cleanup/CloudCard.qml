import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// One cloud root: the provider badge, name and status lines, the evictable size with "Remove
// Downloads" and the expand button; while open, its folder rows.
StaggeredAppear {
    id: card

    required property CloudPresenter presenter
    required property string key
    required property string name
    required property string symbol
    required property bool checking
    required property string status
    required property string uploading
    required property string size
    required property bool evicting
    required property bool expanded
    required property string expandLabel
    required property var folders

    objectName: "cloudCard:" + name
    implicitHeight: body.implicitHeight

    Card {
        width: card.width
        height: body.implicitHeight
        radius: 14

        Column {
            id: body
            width: parent.width

            Item {
                width: parent.width
                height: Math.max(34, texts.implicitHeight) + 28

                IconBadge {
                    id: providerBadge
                    x: 14
                    anchors.verticalCenter: parent.verticalCenter
                    symbol: card.symbol
                    base: Colors.blue
                    size: 34
                }
                Column {
                    id: texts
                    anchors.left: providerBadge.right
                    anchors.leftMargin: 12
                    anchors.right: trailing.left
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "cloudCardName"
                        width: parent.width
                        text: card.name
                        textFormat: Text.PlainText
                        maximumLineCount: 1
                        elide: Text.ElideMiddle
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    Text {
                        objectName: "cloudCardStatus"
                        width: parent.width
                        text: card.status
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: card.checking ? Colors.textTertiary : Colors.textSecondary
                    }
                    Text {
                        objectName: "cloudCardUploading"
                        visible: card.uploading !== ""
                        width: parent.width
                        text: card.uploading
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Colors.safetyColor("review", Theme.dark)
                    }
                }
                Row {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 14
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    Text {
                        objectName: "cloudCardSize"
                        visible: card.size !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.size
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: Colors.textPrimary
                    }
                    PrimaryButton {
                        objectName: "cloudRemoveAll"
                        visible: card.size !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        tint: Colors.blue
                        text: card.presenter.removeAllLabel
                        enabled: !card.evicting
                        onClicked: card.presenter.requestRemoval(card.key)
                    }
                    IconButton {
                        objectName: "cloudExpand"
                        visible: card.size !== ""
                        anchors.verticalCenter: parent.verticalCenter
                        symbol: "chevron.down"
                        text: card.expandLabel
                        tint: Colors.textSecondary
                        rotation: card.expanded ? 180 : 0
                        Accessible.name: card.expandLabel
                        Behavior on rotation {
                            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                        }
                        onClicked: card.presenter.toggle(card.key)
                    }
                    ActivitySpinner {
                        objectName: "cloudEvicting"
                        visible: card.evicting
                        anchors.verticalCenter: parent.verticalCenter
                        width: 14
                        height: 14
                    }
                }
            }

            Rectangle {
                visible: card.expanded
                width: parent.width
                height: 1
                color: Colors.hairline
            }

            Column {
                objectName: "cloudFolders"
                visible: card.expanded
                width: parent.width
                topPadding: 6
                bottomPadding: 6
                Repeater {
                    model: card.expanded ? card.folders : []
                    delegate: Item {
                        id: folderRow
                        required property var modelData
                        objectName: "cloudFolder:" + modelData.name
                        width: card.width
                        height: Math.max(rowTexts.implicitHeight, removeOne.implicitHeight) + 14

                        Text {
                            id: folderGlyph
                            x: 14
                            width: 20
                            anchors.verticalCenter: parent.verticalCenter
                            horizontalAlignment: Text.AlignHCenter
                            text: Symbols.glyph(folderRow.modelData.symbol)
                            font.family: Symbols.fontFamily
                            font.pixelSize: 15
                            color: Colors.blue
                        }
                        Column {
                            id: rowTexts
                            anchors.left: folderGlyph.right
                            anchors.leftMargin: 10
                            anchors.right: folderSize.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 1
                            Text {
                                width: parent.width
                                text: folderRow.modelData.name
                                textFormat: Text.PlainText
                                maximumLineCount: 1
                                elide: Text.ElideMiddle
                                font.pixelSize: 13
                                color: Colors.textPrimary
                            }
                            Text {
                                text: folderRow.modelData.count
                                font.pixelSize: 11
                                color: Colors.textTertiary
                            }
                        }
                        Text {
                            id: folderSize
                            anchors.right: removeOne.left
                            anchors.rightMargin: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: folderRow.modelData.size
                            font.pixelSize: 13
                            color: Colors.textPrimary
                        }
                        SecondaryButton {
                            id: removeOne
                            objectName: "cloudRemoveFolder"
                            anchors.right: parent.right
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            text: card.presenter.removeOneLabel
                            enabled: !card.evicting
                            onClicked: card.presenter.requestFolderRemoval(card.key, folderRow.modelData.key)
                        }
                    }
                }
            }
        }
    }
}
