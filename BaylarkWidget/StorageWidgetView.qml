import QtQuick
import Baylark.Widget

// The widget's content: the layout of the entry over the background; a tap opens the trends.
Item {
    id: root

    required property StorageWidgetModel model

    WidgetBackground {
        anchors.fill: parent
        model: root.model
    }
    Loader {
        id: content
        objectName: "content"
        anchors.fill: parent
        anchors.margins: 16
        sourceComponent: {
            switch (root.model.layout) {
            case "small": return small;
            case "medium": return medium;
            default: return empty;
            }
        }
    }
    TapHandler {
        onTapped: root.model.activate()
    }

    Component {
        id: small
        SmallStorageView { model: root.model }
    }
    Component {
        id: medium
        MediumStorageView { model: root.model }
    }
    Component {
        id: empty
        EmptyStorageView {
            model: root.model
            wide: root.model.layout === "emptyWide"
        }
    }
}
