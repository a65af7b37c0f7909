import QtQuick
import Qt5Compat.GraphicalEffects

// The soft shadow of a rounded rectangle of the parent's size, straight below it.
RectangularGlow {
    id: shadow

    required property real cornerRadius
    required property real blur
    required property real offsetY

    anchors.fill: parent
    anchors.topMargin: offsetY
    anchors.bottomMargin: -offsetY
    glowRadius: blur / 2
    spread: 0
    cornerRadius: shadow.cornerRadius + glowRadius
}
