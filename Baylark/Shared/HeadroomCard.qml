import QtQuick
import Baylark.Kit
import Baylark.Shared

// Room for the next system update and room to stay fast, for one volume fixed at creation.
Card {
    id: card

    required property HeadroomPresenter presenter

    radius: 14
    implicitHeight: column.implicitHeight + 32


    component HeadroomRow: Item {
        id: row
        property headroomLine line
        property Item trailing: null
        width: parent.width
        implicitHeight: Math.max(texts.implicitHeight, 28)
        Accessible.role: Accessible.StaticText
        Accessible.name: row.line.title + ". " + row.line.subtitle

        Text {
            id: glyph
            width: 28
            anchors.verticalCenter: parent.verticalCenter
            horizontalAlignment: Text.AlignHCenter
            text: Symbols.glyph(row.line.symbol)
            font.family: Symbols.fontFamily
            font.pixelSize: 22
            color: Colors.safetyColor(row.line.amber ? "review" : "safe", Theme.dark)
            Accessible.ignored: true
        }
        Column {
            id: texts
            anchors.left: glyph.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: row.trailing ? row.trailing.width + 12 : 0
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                text: row.line.title
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Colors.textPrimary
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: row.line.subtitle
                font.pixelSize: 11
                color: Colors.textSecondary
                wrapMode: Text.Wrap
            }
        }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 12

        HeadroomRow {
            objectName: "updateRow"
            line: card.presenter.update
            trailing: freeUp.visible ? freeUp : null
            PrimaryButton {
                id: freeUp
                objectName: "freeUpButton"
                visible: card.presenter.freeUpLabel !== ""
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: card.presenter.freeUpLabel
                tint: Colors.green
                onClicked: card.presenter.freeUp()
            }
        }
        Rectangle {
            width: parent.width
            height: 1
            color: Colors.hairline
        }
        HeadroomRow {
            objectName: "headroomRow"
            line: card.presenter.headroom
        }
    }
}
