import QtQuick
import Baylark.Kit

// A small indeterminate progress indicator: a quarter ring that turns while it is visible.
Item {
    id: spinner

    property color color: Colors.textSecondary
    property real lineWidth: 2

    implicitWidth: 16
    implicitHeight: 16
    Accessible.role: Accessible.Indicator
    Accessible.name: qsTr("Working")

    Canvas {
        id: arc
        anchors.fill: parent
        onPaint: {
            const ctx = getContext("2d");
            ctx.reset();
            const c = Math.min(width, height) / 2;
            ctx.lineWidth = spinner.lineWidth;
            ctx.lineCap = "round";
            ctx.strokeStyle = Colors.withAlpha(spinner.color, 0.25);
            ctx.beginPath();
            ctx.arc(c, c, c - spinner.lineWidth, 0, Math.PI * 2);
            ctx.stroke();
            ctx.strokeStyle = spinner.color;
            ctx.beginPath();
            ctx.arc(c, c, c - spinner.lineWidth, -Math.PI / 2, 0);
            ctx.stroke();
        }
        Connections {
            target: spinner
            function onColorChanged() { arc.requestPaint() }
        }
        RotationAnimator on rotation {
            running: spinner.visible
            from: 0
            to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
