import QtQuick
import Baylark.Kit
import Baylark.Explore

// The focused folder's name, the scan's summary, the volume line and the storage bar.
Item {
    id: root

    required property ExplorePresenter presenter

    implicitHeight: column.implicitHeight + 14 + 12

    Column {
        id: column
        x: 22
        y: 14
        width: root.width - 44
        spacing: 10

        Row {
            id: titleRow
            width: parent.width
            spacing: 10

            Text {
                id: titleText
                objectName: "headerTitle"
                text: root.presenter.title
                font.pixelSize: 24
                font.bold: true
                font.letterSpacing: -0.4
                color: Colors.textPrimary
                elide: Text.ElideMiddle
                width: Math.min(implicitWidth, titleRow.width * 0.5)
            }
            RollingText {
                objectName: "headerSummary"
                anchors.baseline: titleText.baseline
                text: root.presenter.summary
                font.pixelSize: 16
                color: Colors.textSecondary
            }
        }
        StorageBar {
            width: parent.width
            presenter: root.presenter
        }
    }
    Row {
        objectName: "volumeLine"
        // Beside the title, on its baseline: outside the column, which places its children itself.
        x: column.x + column.width - width
        y: column.y + titleText.baselineOffset - availableText.baselineOffset
        visible: root.presenter.showsVolume
        spacing: 4
        Text {
            id: availableText
            objectName: "volumeAvailable"
            text: root.presenter.volumeAvailable
            font.pixelSize: 16
            font.bold: true
            color: Colors.textPrimary
        }
        Text {
            objectName: "volumePurgeable"
            visible: text !== ""
            text: root.presenter.volumePurgeable
            font.pixelSize: 16
            color: Colors.textSecondary
        }
    }
}
