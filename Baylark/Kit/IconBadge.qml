import QtQuick
import Baylark.Kit

// A glossy tile in a base colour with a white symbol; decoration beside a text that names
// the item. An unknown symbol shows the category's symbol.
Item {
    id: badge

    required property string symbol
    required property color base
    property real size: 34
    property string category: "other"
    readonly property var look: Looks.iconBadge(base, size)

    width: size
    height: size
    Accessible.ignored: true

    ShapeShadow {
        cornerRadius: badge.look.cornerRadius
        color: badge.look.shadowColor
        blur: badge.look.shadowRadius
        offsetY: badge.look.shadowOffsetY
    }
    Rectangle {
        id: tile
        anchors.fill: parent
        radius: badge.look.cornerRadius
        gradient: Gradient {
            GradientStop { position: 0; color: badge.look.tileTop }
            GradientStop { position: 1; color: badge.look.tileBottom }
        }
    }
    Rectangle {
        anchors.fill: parent
        anchors.margins: badge.look.glossInset
        radius: Math.max(0, badge.look.cornerRadius - badge.look.glossInset)
        gradient: Gradient {
            GradientStop { position: 0; color: badge.look.glossTop }
            GradientStop { position: 0.5; color: "transparent" }
        }
    }
    // The edge: a thin inner ring, shaded from top to bottom.
    ShaderEffect {
        anchors.fill: parent
        readonly property real corner: badge.look.cornerRadius
        readonly property real edgeWidth: badge.look.edgeWidth
        readonly property color edgeTop: badge.look.edgeTop
        readonly property color edgeBottom: badge.look.edgeBottom
        fragmentShader: "qrc:/baylark/kit/roundedEdge.frag.qsb"
    }
    // The symbol's shadow: the glyph again, a little lower. Its blur would be about a pixel at
    // a badge's size, too little to pay for a blur pass (built at run time, every launch).
    Text {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: badge.look.symbolShadowOffsetY
        text: glyph.text
        font: glyph.font
        color: badge.look.symbolShadowColor
    }
    Text {
        id: glyph
        anchors.centerIn: parent
        text: Symbols.glyph(badge.symbol, badge.category)
        font.family: Symbols.fontFamily
        font.pixelSize: badge.look.symbolSize
        font.weight: badge.look.symbolWeight
        color: badge.look.symbolColor
    }
}
