import QtQuick
import Baylark.Kit

// Every piece of the kit once, for the gallery test and for a person to look at.
Rectangle {
    id: gallery

    readonly property var symbols: ["archivebox.fill", "hammer.fill", "cpu.fill",
        "gamecontroller.fill", "photo.on.rectangle.angled", "doc.text.fill", "gearshape.2.fill",
        "folder.fill", "trash.fill", "cloud.sun.fill", "sparkles", "no.such.symbol"]
    readonly property var categories: ["caches", "developer", "ai", "games", "media",
        "documents", "system", "other", "caches", "games", "documents", "apps"]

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
                        required property string modelData
                        objectName: "chip-" + modelData
                        width: 90
                        height: 22
                        radius: 11
                        color: Colors.safetyBackground(modelData, Theme.dark)
                        Text {
                            anchors.centerIn: parent
                            text: parent.modelData
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Colors.safetyColor(parent.modelData, Theme.dark)
                        }
                    }
                }
            }
        }
        Row {
            spacing: 14
            Repeater {
                model: gallery.symbols.length
                IconBadge {
                    required property int index
                    objectName: "badge" + index
                    symbol: gallery.symbols[index]
                    category: gallery.categories[index]
                    base: Colors.categoryTint(gallery.categories[index])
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
