import QtQuick

// The soft shadow of a rounded rectangle of the parent's size, straight below it. Drawn by a
// shader built with the application: no blur pass and no shader compiled at launch.
ShaderEffect {
    id: shadow

    required property real cornerRadius
    required property real blur
    required property real offsetY
    property color color: "black"

    // How far the shadow reaches beyond the shape's edge, and the shape inside the item.
    readonly property real reach: Math.max(1, blur / 2)
    readonly property size shape: Qt.size(Math.max(0, width - 2 * reach),
                                          Math.max(0, height - 2 * reach))
    readonly property real corner: Math.max(0, Math.min(cornerRadius, shape.width / 2,
                                                        shape.height / 2))

    anchors.fill: parent
    anchors.leftMargin: -reach
    anchors.rightMargin: -reach
    anchors.topMargin: offsetY - reach
    anchors.bottomMargin: -offsetY - reach
    fragmentShader: "qrc:/baylark/kit/shadow.frag.qsb"
}
