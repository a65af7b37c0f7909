import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Cleanup

// One app of the list: a full-width button with the icon, name, version, badges, last use, size
// and chevron; while expanded, the leftovers panel below it.
Item {
    id: row

    required property AppsPresenter presenter
    required property int index
    required property string path
    required property string name
    required property string version
    required property bool appStore
    required property bool running
    required property bool leftBehind
    required property string lastUse
    required property string size
    required property bool sizeKnown
    required property bool expanded
    required property string accessibleLabel
    required property string accessibleHint
    required property string iconSource

    objectName: "appRow:" + name
    implicitHeight: body.height

    function takeKeys() { button.forceActiveFocus(Qt.TabFocusReason) }

    Rectangle {
        objectName: "appRowDivider"
        visible: row.index > 0
        x: 64
        width: parent.width - 64
        height: 1
        color: Colors.hairline
    }

    Rectangle {
        anchors.fill: parent
        color: row.expanded ? Colors.withAlpha(Colors.hoverFill, Colors.hoverFill.a * 0.6) : "transparent"
        Behavior on color {
            ColorAnimation { duration: Motion.standardDuration; easing: Motion.standard }
        }
    }

    Column {
        id: body
        width: parent.width

        AbstractButton {
            id: button
            objectName: "appRowButton"
            width: parent.width
            height: line.implicitHeight + 20
            focusPolicy: Qt.StrongFocus
            onClicked: row.presenter.toggle(row.path)
            Keys.onSpacePressed: row.presenter.toggle(row.path)
            Keys.onReturnPressed: row.presenter.toggle(row.path)
            Keys.onEnterPressed: row.presenter.toggle(row.path)
            FocusRing {
                shown: button.visualFocus
                cornerRadius: 4
            }
            Accessible.role: Accessible.Button
            Accessible.name: row.accessibleLabel
            Accessible.description: row.accessibleHint
            background: Rectangle {
                color: button.visualFocus ? Colors.selectionFill : "transparent"
                radius: 4
            }
            contentItem: Item {}

            Row {
                id: line
                x: 14
                y: 10
                width: parent.width - 28
                spacing: 12

                Item {
                    width: 36
                    height: 36
                    anchors.verticalCenter: parent.verticalCenter
                    Accessible.ignored: true
                    Image {
                        id: icon
                        anchors.fill: parent
                        source: row.iconSource
                        sourceSize: Qt.size(72, 72)
                        smooth: true
                        mipmap: true
                        asynchronous: true
                        visible: status === Image.Ready
                    }
                    IconBadge {
                        visible: !icon.visible
                        anchors.centerIn: parent
                        symbol: "shippingbox.fill"
                        base: Colors.blue
                        size: 32
                    }
                }

                Column {
                    anchors.verticalCenter: parent.verticalCenter
                    width: line.width - 36 - 24 - trailing.width - 8
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 6
                        Text {
                            id: nameText
                            objectName: "appName"
                            anchors.verticalCenter: parent.verticalCenter
                            width: Math.min(implicitWidth, parent.width - versionText.width
                                            - (storeBadge.visible ? storeBadge.width + 6 : 0)
                                            - (runningBadge.visible ? runningBadge.width + 6 : 0)
                                            - (leftBehindBadge.visible ? leftBehindBadge.width + 6 : 0)
                                            - 6)
                            text: row.name
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 14
                            font.weight: Font.DemiBold
                            color: Colors.textPrimary
                        }
                        Text {
                            id: versionText
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.version !== ""
                            width: visible ? Math.min(implicitWidth, 120) : 0
                            text: row.version
                            textFormat: Text.PlainText
                            maximumLineCount: 1
                            elide: Text.ElideRight
                            font.pixelSize: 11
                            color: Colors.textTertiary
                        }
                        AppBadge {
                            id: storeBadge
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.appStore
                            text: qsTr("App Store")
                            tint: Colors.blue
                        }
                        AppBadge {
                            id: runningBadge
                            objectName: "runningBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.running
                            text: qsTr("Running")
                            tint: Colors.safetyColor("safe", Theme.dark)
                        }
                        AppBadge {
                            id: leftBehindBadge
                            objectName: "leftBehindBadge"
                            anchors.verticalCenter: parent.verticalCenter
                            visible: row.leftBehind
                            text: qsTr("Left behind")
                            tint: Colors.safetyColor("review", Theme.dark)
                        }
                    }
                    Text {
                        width: parent.width
                        text: row.lastUse
                        maximumLineCount: 1
                        elide: Text.ElideRight
                        font.pixelSize: 11
                        color: Colors.textSecondary
                    }
                }

                Row {
                    id: trailing
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 12
                    RollingText {
                        objectName: "appSize"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: row.sizeKnown
                        text: row.size
                        identity: row.path
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                    }
                    BusyIndicator {
                        objectName: "appSizeSpinner"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: !row.sizeKnown
                        running: visible
                        implicitWidth: 14
                        implicitHeight: 14
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: Symbols.glyph("chevron.down")
                        font.family: Symbols.fontFamily
                        font.pixelSize: 16
                        color: Colors.textTertiary
                        rotation: row.expanded ? 180 : 0
                        Behavior on rotation {
                            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "leftoversPanelHolder"
            active: row.expanded
            visible: active
            width: parent.width
            sourceComponent: LeftoversPanel {
                width: body.width
                presenter: row.presenter
                appPath: row.path
            }
        }
    }
}
