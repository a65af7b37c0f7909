import QtQuick
import Baylark.Kit
import Baylark.Explore

// The progress screen while a scan runs and while its result is analysed.
FocusScope {
    id: root

    required property ExplorePresenter presenter

    focus: true
    Keys.onEscapePressed: root.presenter.cancelScan()

    Column {
        id: content
        objectName: "scanningContent"
        anchors.centerIn: parent
        spacing: 18
        Accessible.role: Accessible.ProgressBar
        Accessible.name: titleText.text
        Accessible.description: root.presenter.progressValue

        Item {
            id: ring
            objectName: "progressRing"
            width: 112
            height: 112
            anchors.horizontalCenter: parent.horizontalCenter

            property real trim: root.presenter.hasFraction ? root.presenter.ringTrim : 0
            Behavior on trim {
                NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
            }

            // The start's round end keeps the start's blue across the gradient's seam.
            GradientRing {
                anchors.fill: parent
                progress: ring.trim
                lineWidth: 7
            }
            Canvas {
                id: spinner
                objectName: "spinner"
                anchors.fill: parent
                visible: !root.presenter.hasFraction
                onPaint: {
                    const ctx = getContext("2d");
                    ctx.reset();
                    const c = width / 2;
                    const gradient = ctx.createConicalGradient(c, c, Math.PI / 2);
                    // The start cap reaches back across the seam, where it stays blue.
                    gradient.addColorStop(0, Colors.blue);
                    gradient.addColorStop(0.72, Colors.pink);
                    gradient.addColorStop(0.86, Colors.violet);
                    gradient.addColorStop(1, Colors.blue);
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
                symbol: root.presenter.targetSymbol
                base: Colors.blue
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
                text: root.presenter.scanTitle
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
                text: root.presenter.scanDetail
                font.pixelSize: 20
                color: Colors.textSecondary
            }
        }

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Nothing is changed while Baylark looks around.")
            font.pixelSize: 16
            color: Colors.textTertiary
        }

        Item { width: 1; height: 6 }

        SecondaryButton {
            objectName: "cancelButton"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Cancel")
            onClicked: root.presenter.cancelScan()
        }
    }
}
