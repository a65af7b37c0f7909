import QtQuick
import Baylark.Kit
import Baylark.Trends

// The forecast: the weather symbol, the headline and the pace, and the latest free space.
Card {
    id: card

    required property TrendsPresenter presenter

    objectName: "weatherCard"
    radius: 14
    implicitHeight: Math.max(texts.implicitHeight, free.implicitHeight, 52) + 36

    Text {
        id: symbol
        objectName: "weatherSymbol"
        x: 18
        width: 52
        anchors.verticalCenter: parent.verticalCenter
        horizontalAlignment: Text.AlignHCenter
        text: Symbols.glyph(card.presenter.weatherSymbol)
        font.family: Symbols.fontFamily
        font.pixelSize: 34
        color: Colors.sky
        Accessible.ignored: true
    }
    Column {
        id: texts
        anchors.left: symbol.right
        anchors.leftMargin: 18
        anchors.right: free.visible ? free.left : parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Text {
            objectName: "headline"
            width: parent.width
            text: card.presenter.headline
            font.pixelSize: 20
            font.bold: true
            color: Colors.textPrimary
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "detail"
            width: parent.width
            text: card.presenter.detail
            font.pixelSize: 13
            color: Colors.textSecondary
            wrapMode: Text.Wrap
        }
    }
    Column {
        id: free
        objectName: "latestFree"
        visible: card.presenter.latestFree !== ""
        anchors.right: parent.right
        anchors.rightMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            anchors.right: parent.right
            text: card.presenter.latestFree
            font.pixelSize: 26
            font.bold: true
            color: Colors.textPrimary
        }
        Text {
            anchors.right: parent.right
            text: qsTr("available")
            font.pixelSize: 10
            color: Colors.textSecondary
        }
    }
}
