import QtQuick
import QtQuick.Controls
import Baylark.Kit
import Baylark.Explore

// One capsule split into the focus's storage categories, with its legend under it.
Column {
    id: root

    required property ExplorePresenter presenter
    // The category under the pointer; purely visual.
    property string hovered: ""
    // Read again with every new header (a zoom, a rescan, a removal), not only on a resize: the
    // header's value is used, so the compiled binding keeps it as a dependency.
    readonly property var widths: root.presenter.storageValue.length >= 0
                                  ? root.presenter.segmentWidths(bar.width) : []

    spacing: 9

    function segmentColor(isFree, category, lit) {
        const c = isFree ? Colors.track : Colors.categoryTint(category)
        return lit ? Colors.brightened(c, 0.06) : c
    }

    Item {
        id: bar
        objectName: "storageBar"
        width: root.width
        height: 14
        clip: true
        Accessible.role: Accessible.Chart
        Accessible.name: qsTr("Storage")
        Accessible.description: root.presenter.storageValue

        // A clip is square: the segments are masked by the capsule's shape instead.
        Item {
            id: capsule
            anchors.fill: parent
            layer.enabled: true
            layer.effect: RoundedMask {
                radius: capsule.height / 2
            }

            Row {
                spacing: 2
                anchors.verticalCenter: parent.verticalCenter
                Repeater {
                    model: root.presenter.segments
                    delegate: Rectangle {
                        id: segment
                        required property string category
                        required property bool isFree
                        required property string tooltip
                        required property int index
                        objectName: "segment" + index
                        width: root.widths[index] ?? 2
                        height: 14
                        readonly property bool lit: !isFree && category === root.hovered
                        color: root.segmentColor(isFree, category, lit)
                        Behavior on width {
                            NumberAnimation { duration: Motion.standardDuration; easing: Motion.standard }
                        }
                        HoverHandler {
                            id: hover
                            onHoveredChanged: root.hovered = hovered && !segment.isFree
                                              ? segment.category : ""
                        }
                        ToolTip.visible: hover.hovered
                        ToolTip.text: tooltip
                    }
                }
            }
        }
    }

    FlowLayout {
        id: legend
        objectName: "legend"
        width: root.width
        spacing: 16
        lineSpacing: 6

        Repeater {
            model: root.presenter.segments
            delegate: Row {
                id: entry
                required property string category
                required property bool isFree
                required property string title
                required property string bytes
                required property int index
                objectName: "legend" + index
                spacing: 6
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 8
                    height: 8
                    radius: 2.5
                    color: root.segmentColor(entry.isFree, entry.category, false)
                }
                Text {
                    text: entry.title
                    font.pixelSize: 12
                    color: Colors.textSecondary
                }
                Text {
                    text: entry.bytes
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Colors.textPrimary
                }
            }
        }
    }
}
