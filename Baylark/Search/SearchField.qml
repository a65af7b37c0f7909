import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Search

// The toolbar's "Search all files": it only writes the model's query. Escape clears it and hands
// the keys back (`done`); Ctrl+Z stays the field's own undo.
TextField {
    id: field

    required property SearchPresenter presenter
    signal done

    objectName: "searchField"
    // A hidden item keeps the keys it had the focus for: the field takes none while it is away.
    enabled: visible
    width: 220
    placeholderText: presenter.prompt
    text: presenter.query
    selectByMouse: true
    color: Colors.textPrimary
    placeholderTextColor: Colors.textTertiary
    font.pixelSize: 13
    leftPadding: 28
    Accessible.name: presenter.prompt
    onTextEdited: presenter.query = text
    Keys.onEscapePressed: {
        presenter.query = ""
        field.done()
    }
    background: Rectangle {
        radius: 7
        color: Colors.hoverFill
        border.width: 1
        border.color: Colors.hairline
    }
    Text {
        x: 8
        anchors.verticalCenter: parent.verticalCenter
        text: Symbols.glyph("magnifyingglass")
        font.family: Symbols.fontFamily
        font.pixelSize: 15
        color: Colors.textTertiary
    }
    FocusRing {
        shown: field.activeFocus
        cornerRadius: 7
    }
}
