import QtQuick
import Baylark.Kit
import Baylark.Shell

// Stands in for a screen this build does not have yet; it names the screen it stands for.
UnavailableView {
    id: view

    required property WindowModel shell
    required property string route

    title: view.shell.screenTitle(view.route)
    symbol: view.shell.screenSymbol(view.route)
    detail: view.route === "explore" ? view.shell.targetName
                                     : qsTr("This screen comes in a later version of Baylark.")
}
