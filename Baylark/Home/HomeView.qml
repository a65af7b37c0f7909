pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Home
import Baylark.Shared

// What the window shows while nothing is scanned: the startup disk at a glance and the ways to
// start a scan.
Item {
    id: root

    required property HomePresenter presenter
    // The window's ghost-space card presenter, shared with the category screen.
    required property GhostPresenter ghost
    // Visual state only: the ring grows once, the pointer over the ring.
    property bool appeared: false
    property bool hoverRing: false
    readonly property color accent: Colors.accent

    focus: true
    Keys.onReturnPressed: root.presenter.scanStartupDisk()
    Keys.onEnterPressed: root.presenter.scanStartupDisk()

    Component.onCompleted: {
        root.presenter.appeared();
        growTimer.start();
    }
    Component.onDestruction: root.presenter.disappeared()
    Timer {
        id: growTimer
        interval: 150
        onTriggered: root.appeared = true
    }

    Flickable {
        id: flick
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 64 + 24)
        boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds
                                               : Flickable.StopAtBounds
        clip: true

        Column {
            id: column
            width: Math.min(560, flick.width - 64)
            x: (flick.width - width) / 2
            y: Math.max(32, (flick.height - 24 - implicitHeight) / 2)
            spacing: 28

            StaggeredAppear {
                index: 0
                visible: root.presenter.hasVolume
                anchors.horizontalCenter: parent.horizontalCenter
                width: 210
                height: 210

                Item {
                    id: ring
                    objectName: "volumeRing"
                    width: 210
                    height: 210
                    readonly property real target: root.presenter.usedFraction
                    property real progress: root.appeared ? target : 0
                    scale: root.hoverRing && !Theme.reduceMotion ? 1.015 : 1.0
                    Behavior on progress {
                        NumberAnimation { duration: 1100; easing.type: Easing.OutCubic }
                    }
                    Behavior on scale {
                        NumberAnimation { duration: 260; easing.type: Easing.OutCubic }
                    }
                    Accessible.role: Accessible.Indicator
                    Accessible.name: qsTr("Startup disk")
                    Accessible.description: root.presenter.ringValue

                    GradientRing {
                        anchors.fill: parent
                        progress: ring.progress
                        lineWidth: 16
                        // Inset from the edge, leaving room for the glow.
                        radius: width / 2 - 8 - 14
                        span: root.presenter.gradientSpan
                        glow: Colors.withAlpha(Colors.violet, root.hoverRing ? 0.35 : 0.18)
                        glowBlur: root.hoverRing ? 14 : 8
                    }
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.presenter.usedText
                            font.pixelSize: 30
                            font.bold: true
                            color: Colors.textPrimary
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: root.presenter.ringCaption
                            font.pixelSize: 12
                            color: Colors.textSecondary
                        }
                    }
                    HoverHandler {
                        onHoveredChanged: root.hoverRing = hovered
                    }
                }
            }

            StaggeredAppear {
                index: 1
                width: column.width
                height: header.implicitHeight
                Column {
                    id: header
                    width: column.width
                    spacing: 6
                    Text {
                        objectName: "machineName"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: root.presenter.machineName
                        font.pixelSize: 30
                        font.bold: true
                        color: Colors.textPrimary
                    }
                    Text {
                        visible: root.presenter.hasVolume
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        text: root.presenter.availableLine
                        font.pixelSize: 15
                        color: Colors.textSecondary
                    }
                }
            }

            StaggeredAppear {
                index: 2
                width: column.width
                height: targets.implicitHeight
                Column {
                    id: targets
                    width: column.width
                    spacing: 12
                    PrimaryButton {
                        objectName: "scanStartup"
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: Math.max(220, implicitWidth)
                        large: true
                        tint: root.accent
                        symbol: "sparkle.magnifyingglass"
                        text: qsTr("Scan My Computer")
                        onClicked: root.presenter.scanStartupDisk()
                    }
                    Row {
                        anchors.horizontalCenter: parent.horizontalCenter
                        spacing: 10
                        SecondaryButton {
                            objectName: "scanHome"
                            large: true
                            symbol: "house"
                            text: qsTr("Home Folder")
                            onClicked: root.presenter.scanHomeFolder()
                        }
                        SecondaryButton {
                            objectName: "chooseFolder"
                            large: true
                            symbol: "folder"
                            text: qsTr("Choose a Folder…")
                            onClicked: root.presenter.chooseFolder()
                        }
                    }
                    Text {
                        anchors.horizontalCenter: parent.horizontalCenter
                        text: qsTr("Nothing is changed while Baylark looks around.")
                        font.pixelSize: TypeScale.caption
                        color: Colors.textTertiary
                    }
                }
            }

            GhostSpaceCard {
                id: ghostCard
                objectName: "ghostCard"
                width: column.width
                presenter: root.ghost
            }

            // The card keeps the figures of the volume it was first given.
            StaggeredAppear {
                objectName: "headroomCard"
                index: 3
                visible: root.presenter.hasVolume
                width: column.width
                height: headroomCard.implicitHeight
                HeadroomCard {
                    id: headroomCard
                    width: column.width
                    presenter: root.presenter.headroom
                }
            }

            StaggeredAppear {
                index: 3
                visible: root.presenter.hasLastScan
                width: column.width
                height: lastScan.implicitHeight
                Card {
                    id: lastScan
                    objectName: "lastScanCard"
                    width: column.width
                    radius: 14
                    implicitHeight: lastRow.implicitHeight + 28
                    Accessible.role: Accessible.Button
                    Accessible.name: root.presenter.lastScanTitle
                    Row {
                        id: lastRow
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 12
                        IconBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "clock.arrow.circlepath"
                            base: Colors.slate
                            size: 34
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 46 - again.implicitWidth - 12
                            spacing: 2
                            Text {
                                width: parent.width
                                text: root.presenter.lastScanTitle
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Colors.textPrimary
                                elide: Text.ElideRight
                            }
                            Text {
                                width: parent.width
                                text: root.presenter.lastScanDetail
                                font.pixelSize: TypeScale.caption
                                color: Colors.textSecondary
                                elide: Text.ElideRight
                            }
                        }
                        Text {
                            id: again
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Scan Again")
                            font.pixelSize: 12
                            font.weight: Font.Medium
                            color: Colors.accentLabel
                        }
                    }
                    pressable: true
                    onActivated: root.presenter.rescanLast()
                }
            }

            StaggeredAppear {
                index: 4
                width: column.width
                height: forecast.implicitHeight
                Card {
                    id: forecast
                    objectName: "forecastCard"
                    width: column.width
                    radius: 14
                    implicitHeight: forecastRow.implicitHeight + 28
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Storage Weather")
                    Row {
                        id: forecastRow
                        x: 14
                        y: 14
                        width: parent.width - 28
                        spacing: 12
                        IconBadge {
                            anchors.verticalCenter: parent.verticalCenter
                            symbol: "cloud.sun.fill"
                            base: Colors.sky
                            size: 34
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 46 - chevron.implicitWidth - 12
                            spacing: 2
                            Text {
                                text: qsTr("Storage Weather")
                                font.pixelSize: 12
                                font.weight: Font.DemiBold
                                color: Colors.textPrimary
                            }
                            Text {
                                objectName: "forecastText"
                                width: parent.width
                                text: root.presenter.forecastText
                                font.pixelSize: TypeScale.caption
                                color: Colors.textSecondary
                                wrapMode: Text.Wrap
                            }
                        }
                        Text {
                            id: chevron
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("chevron.right")
                            font.family: Symbols.fontFamily
                            font.pixelSize: 12
                            color: Colors.textTertiary
                        }
                    }
                    pressable: true
                    onActivated: root.presenter.openTrends()
                }
            }

            StaggeredAppear {
                index: 4
                visible: !root.presenter.hasFullDiskAccess
                width: column.width
                height: prompt.implicitHeight
                Card {
                    id: prompt
                    objectName: "accessPrompt"
                    width: column.width
                    radius: 12
                    implicitHeight: promptRow.implicitHeight + 24
                    Row {
                        id: promptRow
                        x: 12
                        y: 12
                        width: parent.width - 24
                        spacing: 10
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: Symbols.glyph("lock.fill")
                            font.family: Symbols.fontFamily
                            font.pixelSize: 14
                            color: Colors.safetyColor("review", Theme.dark)
                        }
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 34
                            text: qsTr("Without Full Disk Access, protected folders are skipped.")
                            font.pixelSize: TypeScale.caption
                            color: Colors.textSecondary
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
        }
    }
}
