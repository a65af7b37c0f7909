import QtQuick
import Baylark.Kit

// A progress ring: the track, and an arc growing clockwise from the top through blue, violet,
// pink and orange over the first `span` of the turn, with round ends and an optional glow.
// Drawn by a shader built with the application, so an animated `progress` costs the main
// thread nothing.
ShaderEffect {
    id: ring

    property real progress: 0
    property real lineWidth: 8
    // The radius of the line's middle; the rest of the item is room for the glow.
    property real radius: Math.min(width, height) / 2 - lineWidth / 2
    property real span: 1
    property color track: Colors.track
    property color color0: Colors.blue
    property color color1: Colors.violet
    property color color2: Colors.pink
    property color color3: Colors.orange
    property color glow: "transparent"
    property real glowBlur: 0

    fragmentShader: "qrc:/baylark/kit/gradientRing.frag.qsb"
}
