import QtQuick
import Baylark.Kit
import Baylark.App

// The scan's progress in words, until the scanning view takes this place.
UnavailableView {
    id: view

    required property WindowModel shell

    title: view.shell.screenTitle("scanning")
    symbol: "internaldrive.fill"
    detail: view.shell.scanStatus
}
