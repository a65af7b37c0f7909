import QtQuick
import Baylark.Kit
import Baylark.Explore

// The progress screen while a scan runs and while its result is analysed.
FocusScope {
    id: root

    required property QtObject model
    readonly property ExploreState state: ExploreState { model: root.model }

    focus: true
    Keys.onEscapePressed: root.state.cancelScan()

    Column {
        id: content
        objectName: "scanningContent"
        anchors.centerIn: parent
        spacing: 18
        Accessible.role: Accessible.ProgressBar
        Accessible.name: titleText.text
        Accessible.description: root.state.progressValue

        Item {
            id: ring
            objectName: "progressRing"
            width: 112
            height: 112
            anchors.horizontalCenter: parent.horizontalCenter

            property real trim: root.state.hasFraction ? root.state.ringTrim : 0
            Behavior on trim {
                NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
            }
            onTrimChanged: arc.requestPaint()

            Canvas {
                id: arc
                anchors.fill: parent
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const c = width / 2;
                    const r = c - 3.5;
                    ctx.lineWidth = 7;
                    ctx.lineCap = "butt";
                    ctx.strokeStyle = Colors.track;
                    ctx.beginPath();
                    ctx.arc(c, c, r, 0, Math.PI * 2);
                    ctx.stroke();
                    if (!root.state.hasFraction)
                        return;
                    const gradient = ctx.createConicalGradient(c, c, Math.PI / 2);
                    // The conical gradient runs counter-clockwise; the ring grows clockwise.
                    gradient.addColorStop(0, Qt.rgba(0.98, 0.62, 0.24, 1));
                    gradient.addColorStop(0.34, Qt.rgba(0.96, 0.45, 0.71, 1));
                    gradient.addColorStop(0.67, Qt.rgba(0.55, 0.49, 0.96, 1));
                    gradient.addColorStop(1, Qt.rgba(0.31, 0.55, 0.99, 1));
                    ctx.lineCap = "round";
                    ctx.strokeStyle = gradient;
                    ctx.beginPath();
                    ctx.arc(c, c, r, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * ring.trim);
                    ctx.stroke();
                }
                Connections {
                    target: Theme
                    function onAppearanceChanged() { arc.requestPaint() }
                }
                Connections {
                    target: root.state
                    function onScanningChanged() { arc.requestPaint() }
                }
            }
            Canvas {
                id: spinner
                objectName: "spinner"
                anchors.fill: parent
                visible: !root.state.hasFraction
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const c = width / 2;
                    const gradient = ctx.createConicalGradient(c, c, Math.PI / 2);
                    gradient.addColorStop(0.72, Qt.rgba(0.96, 0.45, 0.71, 1));
                    gradient.addColorStop(0.86, Qt.rgba(0.55, 0.49, 0.96, 1));
                    gradient.addColorStop(1, Qt.rgba(0.31, 0.55, 0.99, 1));
                    ctx.lineWidth = 7;
                    ctx.lineCap = "round";
                    ctx.strokeStyle = gradient;
                    ctx.beginPath();
                    ctx.arc(c, c, c - 3.5, -Math.PI / 2, -Math.PI / 2 + Math.PI * 2 * 0.28);
                    ctx.stroke();
                }
                RotationAnimator on rotation {
                    running: spinner.visible
                    from: 0
                    to: 360
                    duration: 1100
                    loops: Animation.Infinite
                }
            }
            IconBadge {
                anchors.centerIn: parent
                symbol: root.state.targetSymbol
                base: Qt.rgba(0.31, 0.55, 0.99, 1)
                size: 48
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 4
            Text {
                id: titleText
                objectName: "scanTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: root.state.scanTitle
                font.pixelSize: 22
                font.bold: true
                color: Colors.textPrimary
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, root.width - 40)
                horizontalAlignment: Text.AlignHCenter
            }
            Text {
                objectName: "scanDetail"
                anchors.horizontalCenter: parent.horizontalCenter
                visible: text !== ""
                text: root.state.scanDetail
                font.pixelSize: 20
                color: Colors.textSecondary
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: ExploreTexts.text("Nothing is changed while Baylark looks around.")
            font.pixelSize: 16
            color: Colors.textTertiary
        }

        Item { width: 1; height: 6 }

        SecondaryButton {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: ExploreTexts.text("Cancel")
            onClicked: root.state.cancelScan()
        }
    }
}
