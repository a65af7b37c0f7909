import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// Below the expanded row: what the app left behind, one checkbox each, then Reveal in Files, the
// total and Uninstall. While the model looks, only the loading line.
Item {
    id: panel

    required property AppsPresenter presenter
    required property string appPath
    readonly property int state: presenter.panelState

    objectName: "leftoversPanel"
    implicitHeight: content.y + content.implicitHeight + 14

    Column {
        id: content
        x: 62
        // Clear of the row's ring, which reaches a little below the row above the panel.
        y: 8
        width: panel.width - 62 - 14
        spacing: 10

        Row {
            objectName: "leftoversLooking"
            visible: panel.state === AppsPresenter.Looking
            spacing: 8
            BusyIndicator {
                anchors.verticalCenter: parent.verticalCenter
                running: parent.visible
                implicitWidth: 16
                implicitHeight: 16
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: panel.presenter.panelText
                textFormat: Text.PlainText
                font.pixelSize: 12
                color: Colors.textSecondary
            }
        }

        Row {
            objectName: "leftoversNote"
            visible: panel.state === AppsPresenter.AnotherCopy || panel.state === AppsPresenter.Empty
            width: parent.width
            spacing: 6
            Text {
                visible: panel.state === AppsPresenter.AnotherCopy
                anchors.verticalCenter: parent.verticalCenter
                text: Symbols.glyph("info.circle")
                font.family: Symbols.fontFamily
                font.pixelSize: 14
                color: Colors.textSecondary
            }
            Text {
                objectName: "leftoversNoteText"
                width: parent.width - 20
                anchors.verticalCenter: parent.verticalCenter
                text: panel.presenter.panelText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Colors.textSecondary
            }
        }

        // Names too generic to match by: what is listed under them waits for the user's say.
        Row {
            objectName: "leftoversReviewNote"
            visible: panel.state === AppsPresenter.Leftovers && panel.presenter.reviewNote !== ""
            width: parent.width
            spacing: 6
            Text {
                id: reviewGlyph
                anchors.top: parent.top
                text: Symbols.glyph("info.circle")
                font.family: Symbols.fontFamily
                font.pixelSize: 14
                color: Colors.textSecondary
            }
            Text {
                objectName: "leftoversReviewNoteText"
                width: parent.width - reviewGlyph.width - 6
                text: panel.presenter.reviewNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: Colors.textSecondary
            }
        }

        Column {
            objectName: "leftoversList"
            visible: panel.state === AppsPresenter.Leftovers
            width: parent.width
            spacing: 6
            Repeater {
                model: panel.presenter.leftovers
                delegate: Item {
                    id: item
                    required property string path
                    required property string kind
                    required property string shownPath
                    required property string size
                    required property bool checked
                    required property bool enabled
                    required property bool review
                    objectName: "leftover:" + shownPath
                    width: parent ? parent.width : 0
                    height: Math.max(box.implicitHeight, 32)
                    CheckBox {
                        id: box
                        objectName: "leftoverCheck"
                        anchors.left: parent.left
                        anchors.right: sizeText.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        // With a text the indicator stands first, as in every checkbox.
                        text: item.kind
                        checked: item.checked
                        enabled: item.enabled
                        onToggled: panel.presenter.setLeftoverOn(item.path, checked)
                        FocusRing {
                            shown: box.visualFocus
                            cornerRadius: 4
                        }
                        Accessible.name: item.kind + ", " + item.shownPath
                                         + (item.review ? ", " + qsTr("Not matched") : "")
                        contentItem: Row {
                            leftPadding: box.indicator.width + box.spacing
                            spacing: 8
                            Column {
                                anchors.verticalCenter: parent.verticalCenter
                                // Inside the box's padding, so what ends the row stays clear
                                // of the ring.
                                width: box.availableWidth - box.indicator.width - box.spacing
                                       - (admin.visible ? admin.width + 8 : 0)
                                       - (notMatched.visible ? notMatched.width + 8 : 0)
                                Text {
                                    text: item.kind
                                    font.pixelSize: 12
                                    color: item.enabled ? Colors.textPrimary : Colors.textTertiary
                                }
                                Text {
                                    width: parent.width
                                    text: item.shownPath
                                    textFormat: Text.PlainText
                                    maximumLineCount: 1
                                    elide: Text.ElideMiddle
                                    font.pixelSize: 10
                                    color: Colors.textTertiary
                                }
                            }
                            Text {
                                id: notMatched
                                objectName: "notMatched"
                                visible: item.review
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Not matched")
                                font.pixelSize: 10
                                color: Colors.textTertiary
                            }
                            Row {
                                id: admin
                                objectName: "needsAdministrator"
                                visible: !item.enabled
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 3
                                Text {
                                    text: Symbols.glyph("lock.fill")
                                    font.family: Symbols.fontFamily
                                    font.pixelSize: 11
                                    color: Colors.textTertiary
                                }
                                Text {
                                    text: qsTr("Needs an administrator")
                                    font.pixelSize: 10
                                    color: Colors.textTertiary
                                }
                            }
                        }
                    }
                    Text {
                        id: sizeText
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: item.size
                        font.pixelSize: 12
                        color: Colors.textSecondary
                    }
                }
            }
        }

        Item {
            objectName: "leftoversFooter"
            visible: panel.state !== AppsPresenter.Looking
            width: parent.width
            height: visible ? Math.max(reveal.implicitHeight, uninstall.implicitHeight) + 4 : 0
            SecondaryButton {
                id: reveal
                objectName: "revealApp"
                y: 4
                text: qsTr("Reveal in Files")
                onClicked: panel.presenter.reveal(panel.appPath)
            }
            Row {
                anchors.right: parent.right
                y: 4
                spacing: 12
                Text {
                    objectName: "leftoversTotal"
                    anchors.verticalCenter: parent.verticalCenter
                    text: panel.presenter.totalText
                    font.pixelSize: 12
                    color: Colors.textSecondary
                }
                PrimaryButton {
                    id: uninstall
                    objectName: "uninstallApp"
                    tint: Colors.blue
                    // Keeps its width while the spinner stands in for the label.
                    width: Math.max(implicitWidth, 104)
                    text: panel.presenter.panelUninstalling ? "" : panel.presenter.uninstallLabel
                    symbol: panel.presenter.panelUninstalling ? "" : "trash"
                    enabled: !panel.presenter.panelUninstalling
                    onClicked: panel.presenter.requestUninstall(panel.appPath)
                    BusyIndicator {
                        objectName: "uninstallSpinner"
                        anchors.centerIn: parent
                        visible: panel.presenter.panelUninstalling
                        running: visible
                        implicitWidth: 16
                        implicitHeight: 16
                        palette.dark: Colors.onTint
                    }
                }
            }
        }
    }
}
