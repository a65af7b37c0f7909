pragma ComponentBehavior: Bound
import QtQuick
import Baylark.Kit
import Baylark.Settings

// The About tab: the icon, name, version and slogan, and the maker's links the build sets.
Item {
    id: tab

    required property SettingsPresenter presenter
    property url iconSource: ""

    implicitHeight: content.implicitHeight + 60

    Column {
        id: content
        y: 30
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 12

        AppIconView {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 96
            source: tab.iconSource
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Baylark"
            font.pixelSize: 22
            font.bold: true
            color: Colors.textPrimary
        }
        Text {
            objectName: "versionLine"
            anchors.horizontalCenter: parent.horizontalCenter
            text: tab.presenter.versionLine
            font.pixelSize: 13
            color: Colors.textSecondary
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Unstack your computer.")
            font.pixelSize: 14
            color: Colors.textPrimary
        }
        Row {
            objectName: "aboutLinks"
            anchors.horizontalCenter: parent.horizontalCenter
            topPadding: 6
            spacing: 16
            Repeater {
                model: tab.presenter.links
                delegate: Text {
                    id: link
                    required property var modelData
                    objectName: "aboutLink"
                    text: modelData.title
                    font.pixelSize: 13
                    color: Colors.accentLabel
                    font.underline: area.containsMouse
                    MouseArea {
                        id: area
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: Qt.PointingHandCursor
                        onClicked: tab.presenter.openLink(link.modelData.address)
                    }
                }
            }
        }
    }
}
