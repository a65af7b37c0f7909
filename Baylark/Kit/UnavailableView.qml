import QtQuick
import Baylark.Kit

// The placeholder for content that cannot be shown: a symbol, a title and a message as given.
Item {
    id: view

    required property string title
    required property string symbol
    property string detail: ""

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 460)
        spacing: 10

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: Symbols.glyph(view.symbol)
            font.family: Symbols.fontFamily
            font.pixelSize: 44
            color: Colors.textSecondary
        }
        Text {
            objectName: "unavailableTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.title
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Colors.textPrimary
        }
        Text {
            objectName: "unavailableDetail"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: view.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Colors.textSecondary
        }
    }
}
