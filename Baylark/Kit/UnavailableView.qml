import QtQuick
import Baylark.Kit

// The placeholder for content that cannot be shown: a symbol, a title and a message, as a
// screen's presenter gives them in one value or as given one by one.
Item {
    id: view

    property placeholder placeholder
    property string title: view.placeholder.title
    property string symbol: view.placeholder.symbol
    property string detail: view.placeholder.detail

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
