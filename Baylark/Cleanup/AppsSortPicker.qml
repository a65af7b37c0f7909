import QtQuick
import Baylark.Kit
import Baylark.Cleanup

// "Sort by": one segment per order, at its own size.
SegmentedControl {
    id: picker

    required property AppsPresenter presenter

    objectName: "appsSort"
    Accessible.name: qsTr("Sort by")
    labels: presenter.sortLabels
    chosen: presenter.sort
    segmentName: "appsSort"
    onPicked: (index) => picker.presenter.sort = index
}
