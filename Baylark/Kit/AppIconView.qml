import QtQuick
import Baylark.Kit

// The application's icon with a soft shadow and, optionally, a symbol badge that overhangs its
// bottom-trailing corner. The badge never changes the layout size.
Item {
    id: icon

    property real size: 96
    // The icon image; a drawn tile stands in while the application gives none.
    property url source: ""
    // No badge when empty.
    property string badgeSymbol: ""
    property color badgeColor: Colors.blue

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    // The shadow follows the tile: the drawn one fills the icon, the image's tile is inset 16
    // of its 256 points with a corner of 52, and a shadow outside it would show as a grey frame.
    Item {
        objectName: "appIconShadow"
        readonly property bool image: icon.source != ""
        anchors.fill: parent
        anchors.margins: image ? icon.size * 16 / 256 : 0
        ShapeShadow {
            cornerRadius: parent.image ? icon.size * 52 / 256 : icon.size * 0.22
            color: Colors.shade(0.12)
            blur: icon.size * 0.08
            offsetY: icon.size * 0.04
        }
    }
    Image {
        objectName: "appIconImage"
        anchors.fill: parent
        visible: icon.source != ""
        source: icon.source
        fillMode: Image.Stretch
        smooth: true
        mipmap: true
    }
    Rectangle {
        objectName: "appIconTile"
        anchors.fill: parent
        visible: icon.source == ""
        radius: icon.size * 0.22
        gradient: Gradient {
            GradientStop { position: 0; color: Colors.blue }
            GradientStop { position: 1; color: Colors.violet }
        }
        Text {
            anchors.centerIn: parent
            text: Symbols.glyph("internaldrive.fill")
            font.family: Symbols.fontFamily
            font.pixelSize: icon.size * 0.5
            color: Colors.onTint
        }
    }
    Item {
        objectName: "appIconBadge"
        visible: icon.badgeSymbol !== ""
        width: icon.size * 0.4
        height: icon.size * 0.4
        x: icon.size - width + icon.size * 0.06
        y: icon.size - height + icon.size * 0.04
        ShapeShadow {
            anchors.fill: parent
            cornerRadius: width * 0.25
            color: Colors.shade(0.15)
            blur: 3
            offsetY: 1
        }
        IconBadge {
            symbol: icon.badgeSymbol === "" ? "questionmark" : icon.badgeSymbol
            base: icon.badgeColor
            size: icon.size * 0.4
        }
    }
}
