import QtQuick
import Baylark.Kit

// Every piece of the kit once, for the gallery test and for a person to look at.
Rectangle {
    id: gallery

    // Symbol and category of each badge; the last symbol is unknown and shows its category's.
    readonly property var badges: [
        ["archivebox.fill", "caches"], ["hammer.fill", "developer"], ["cpu.fill", "ai"],
        ["gamecontroller.fill", "games"], ["photo.on.rectangle.angled", "media"],
        ["doc.text.fill", "documents"], ["gearshape.2.fill", "system"], ["folder.fill", "other"],
        ["trash.fill", "caches"], ["cloud.sun.fill", "games"], ["sparkles", "documents"],
        ["no.such.symbol", "apps"]]

    width: 760
    height: 420
    gradient: Gradient {
        GradientStop { position: 0; color: Colors.canvasTop }
        GradientStop { position: 1; color: Colors.canvasBottom }
    }

    Column {
        x: 24
        y: 24
        spacing: 22

        Row {
            spacing: 14
            PrimaryButton { objectName: "primaryEnabled"; text: "Free Up"; large: true }
            PrimaryButton { objectName: "primaryDisabled"; text: "Free Up"; large: true; enabled: false }
            PrimaryButton { objectName: "primaryHovered"; text: "Free Up"; large: true; hovering: true }
            PrimaryButton { objectName: "primaryPressed"; text: "Free Up"; large: true; down: true }
            PrimaryButton { text: "Scan"; symbol: "sparkle.magnifyingglass"; tint: Colors.ink }
        }
        Row {
            spacing: 14
            SecondaryButton { objectName: "secondaryEnabled"; text: "Cancel"; large: true }
            SecondaryButton { objectName: "secondaryDisabled"; text: "Cancel"; large: true; enabled: false }
            SecondaryButton { text: "Cancel"; large: true; hovering: true }
            SecondaryButton { text: "Cancel"; large: true; down: true }
            IconButton { symbol: "magnifyingglass"; text: "Reveal" }
            IconButton { symbol: "trash"; text: "Move to Trash"; hovering: true }
            IconButton { symbol: "chevron.down"; text: "Show Items"; enabled: false }
        }
        Row {
            spacing: 24
            Card {
                objectName: "card"
                width: 220
                height: 90
                Text {
                    x: 16
                    y: 16
                    text: "A card"
                    font.pixelSize: 15
                    font.weight: Font.DemiBold
                    color: Colors.textPrimary
                }
                Text {
                    x: 16
                    y: 42
                    text: "~/Projects"
                    color: Colors.textSecondary
                }
            }
            FloatingPanel {
                objectName: "panel"
                width: 220
                height: 90
                radius: 18
                Text {
                    anchors.centerIn: parent
                    text: "A floating panel"
                    color: Colors.textPrimary
                }
            }
            Column {
                spacing: 8
                Repeater {
                    model: ["safe", "review", "keep"]
                    Rectangle {
                        id: chip
                        required property string modelData
                        objectName: "chip-" + modelData
                        width: 90
                        height: 22
                        radius: 11
                        color: Colors.safetyBackground(modelData, Theme.dark)
                        Text {
                            anchors.centerIn: parent
                            text: chip.modelData
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Colors.safetyColor(chip.modelData, Theme.dark)
                        }
                    }
                }
            }
        }
        Row {
            spacing: 14
            Repeater {
                model: gallery.badges
                IconBadge {
                    id: listed
                    required property int index
                    required property var modelData
                    objectName: "badge" + listed.index
                    symbol: listed.modelData[0]
                    category: listed.modelData[1]
                    base: Colors.categoryTint(listed.modelData[1])
                    size: 40
                }
            }
        }
        Row {
            spacing: 14
            IconBadge { symbol: "folder.fill"; base: Colors.categoryTint("other"); size: 10 }
            IconBadge { symbol: "sparkles"; base: Qt.rgba(0.18, 0.75, 0.61, 1); size: 26 }
            IconBadge { symbol: "cloud.sun.fill"; base: Colors.categoryTint("games"); size: 52 }
        }
    }
}
