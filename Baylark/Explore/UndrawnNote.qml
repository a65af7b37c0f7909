import QtQuick
import Baylark.Kit
import Baylark.Explore

// Over a map or rings that draw nothing of a folder with items: how many there are, each too
// small to draw, and where they show. Shows only while the presenter has the words.
Column {
    id: note

    required property ExplorePresenter presenter

    objectName: "undrawnNote"
    visible: note.presenter.undrawnTitle !== ""
    spacing: 4

    Text {
        objectName: "undrawnTitle"
        width: note.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: note.presenter.undrawnTitle
        font.pixelSize: 15
        font.weight: Font.DemiBold
        color: Colors.textPrimary
    }
    Text {
        width: note.width
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: note.presenter.undrawnDetail
        font.pixelSize: 13
        color: Colors.textSecondary
    }
}
