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
    Item {
        objectName: "content"
        anchors.fill: parent
        anchors.margins: 16

        SmallStorageView {
            anchors.fill: parent
            visible: root.model.layout === StorageWidgetModel.Small
            model: root.model
        }
        MediumStorageView {
            anchors.fill: parent
            visible: root.model.layout === StorageWidgetModel.Medium
            model: root.model
        }
        EmptyStorageView {
            anchors.fill: parent
            visible: root.model.layout === StorageWidgetModel.EmptyNarrow
                     || root.model.layout === StorageWidgetModel.EmptyWide
            model: root.model
            wide: root.model.layout === StorageWidgetModel.EmptyWide
        }
    }
    TapHandler {
        onTapped: root.model.activate()
    }
}
