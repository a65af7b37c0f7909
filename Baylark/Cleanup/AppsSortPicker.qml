import QtQuick
import Baylark.Kit
import Baylark.Cleanup

// "Sort by": one segment per order, at its own size.
Row {
    id: picker

    required property AppsPresenter presenter

    objectName: "appsSort"
    Accessible.role: Accessible.Grouping
    Accessible.name: qsTr("Sort by")

    Repeater {
        model: picker.presenter.sortLabels
        delegate: Rectangle {
            id: segment
            required property string modelData
            required property int index
            readonly property bool chosen: picker.presenter.sort === index
            objectName: "appsSort" + index
            width: label.implicitWidth + 24
            height: 26
            radius: 6
            color: chosen ? Colors.panel(1, Theme.dark) : Colors.hoverFill
            border.width: 1
            border.color: Colors.hairline
            Text {
                id: label
                anchors.centerIn: parent
                text: segment.modelData
                font.pixelSize: 12
                font.weight: segment.chosen ? Font.DemiBold : Font.Normal
                color: Colors.textPrimary
            }
            MouseArea {
                anchors.fill: parent
                onClicked: picker.presenter.sort = segment.index
            }
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData
            Accessible.checked: chosen
        }
    }
}
