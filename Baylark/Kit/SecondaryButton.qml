import QtQuick
import QtQuick.Templates as T
import Baylark.Kit

// The quiet button beside a primary one.
T.Button {
    id: control

    property bool large: false
    property string symbol: ""
    property bool hovering: hovered
    readonly property var look: Looks.secondaryButton(large, enabled, hovering, down, Theme.dark)

    hoverEnabled: true
    // Tab reaches it; a click leaves the keys where they were (the map keeps its arrows).
    focusPolicy: Qt.TabFocus
    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()
    leftPadding: look.paddingHorizontal
    rightPadding: look.paddingHorizontal
    topPadding: look.paddingVertical
    bottomPadding: look.paddingVertical
    implicitWidth: implicitContentWidth + leftPadding + rightPadding
    implicitHeight: Math.max(implicitContentHeight + topPadding + bottomPadding, look.minHeight)
    opacity: look.opacity
    scale: look.scale

    Behavior on scale {
        NumberAnimation { duration: Motion.pressDuration; easing: Motion.press }
    }

    contentItem: SymbolLabel {
        text: control.text
        symbol: control.symbol
        look: control.look
    }

    background: Item {
        ShapeShadow {
            cornerRadius: control.look.cornerRadius
            color: control.look.shadowColor
            blur: control.look.shadowRadius
            offsetY: control.look.shadowOffsetY
        }
        Rectangle {
            anchors.fill: parent
            radius: control.look.cornerRadius
            color: control.look.fillTop
            border.width: control.look.borderWidth
            border.color: control.look.borderColor
        }
    }

    FocusRing {
        shown: Keyboard.ringShown(control.activeFocus, control.focusReason)
        cornerRadius: control.look.cornerRadius
    }
}
