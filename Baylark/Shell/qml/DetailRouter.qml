import QtQuick
import Baylark.Kit
import Baylark.Shell

// The screen that fills the detail column, by the window model's route. Another screen
// replaces the view (its own visual state starts afresh, its presenter is the window's one);
// screens enter by rising and fading in, the others by a fade. The screens' files load by
// address when first shown, so the first frame compiles only the screen it draws.
FocusScope {
    id: router

    required property WindowModel shell
    readonly property string route: shell.route

    Loader {
        id: loader
        objectName: "routed"
        anchors.fill: parent
        // The shown screen takes the keys at once, with no click before.
        focus: true
        property string key: ""
        property string route: ""

        function show() {
            if (key === router.shell.screenKey)
                return
            key = router.shell.screenKey
            route = router.shell.route
            // A view already shown stays (a new key of the same screen keeps its view).
            const screen = router.screenFor(route)
            if (screen) {
                if (source.toString() !== screen.file) {
                    sourceComponent = undefined
                    setSource(screen.file, screen.properties)
                }
            } else {
                const component = route === "failed" ? failed : placeholder
                if (sourceComponent !== component) {
                    source = ""
                    sourceComponent = component
                }
            }
            enter.stop()
            if (router.shell.screenTransition && !Theme.reduceMotion) {
                rise.from = 10
                grow.from = 0.995
            } else {
                rise.from = 0
                grow.from = 1
            }
            enter.start()
        }
        Component.onCompleted: show()

        Connections {
            target: router.shell
            function onChanged() { loader.show() }
        }

        transform: Translate { id: offset }
        ParallelAnimation {
            id: enter
            NumberAnimation {
                id: rise
                target: offset; property: "y"; to: 0
                duration: Motion.standardDuration; easing: Motion.standard
            }
            NumberAnimation {
                id: grow
                target: loader; property: "scale"; to: 1
                duration: Motion.standardDuration; easing: Motion.standard
            }
            NumberAnimation {
                target: loader; property: "opacity"; from: 0; to: 1
                duration: Motion.quickFadeDuration; easing: Motion.quickFade
            }
        }
    }

    function screenFor(route) {
        switch (route) {
        case "scanning":
            return { file: "qrc:/qt/qml/Baylark/Explore/ScanningView.qml",
                     properties: { presenter: router.shell.explorePresenter } }
        case "welcome":
            return { file: "qrc:/qt/qml/Baylark/Home/WelcomeView.qml",
                     properties: { presenter: router.shell.onboardingPresenter,
                                   iconSource: "qrc:/baylark/app/baylark.svg" } }
        case "access":
            return { file: "qrc:/qt/qml/Baylark/Home/AccessView.qml",
                     properties: { presenter: router.shell.onboardingPresenter,
                                   iconSource: "qrc:/baylark/app/baylark.svg" } }
        case "home":
            return { file: "qrc:/qt/qml/Baylark/Home/HomeView.qml",
                     properties: { presenter: router.shell.homePresenter,
                                   ghost: router.shell.ghostPresenter } }
        case "explore":
            return { file: "qrc:/qt/qml/Baylark/Shell/qml/ExploreScreen.qml",
                     properties: { presenter: router.shell.explorePresenter,
                                   collector: router.shell.collectorPresenter,
                                   appModel: router.shell.appModel } }
        case "history":
            return { file: "qrc:/qt/qml/Baylark/Storage/HistoryView.qml",
                     properties: { presenter: router.shell.historyPresenter } }
        case "smart":
        case "reclaim":
            return { file: "qrc:/qt/qml/Baylark/Storage/CategoryView.qml",
                     properties: { presenter: router.shell.categoryPresenter,
                                   collector: router.shell.collectorPresenter,
                                   ghost: router.shell.ghostPresenter } }
        case "systemData":
            return { file: "qrc:/qt/qml/Baylark/Storage/SystemDataView.qml",
                     properties: { presenter: router.shell.systemDataPresenter } }
        case "trends":
            return { file: "qrc:/qt/qml/Baylark/Trends/TrendsView.qml",
                     properties: { presenter: router.shell.trendsPresenter } }
        case "apps":
            return { file: "qrc:/qt/qml/Baylark/Cleanup/AppsView.qml",
                     properties: { presenter: router.shell.appsPresenter } }
        case "cloud":
            return { file: "qrc:/qt/qml/Baylark/Cleanup/CloudView.qml",
                     properties: { presenter: router.shell.cloudPresenter } }
        case "search":
            return { file: "qrc:/qt/qml/Baylark/Search/SearchResultsView.qml",
                     properties: { presenter: router.shell.searchPresenter } }
        case "downloads":
            return { file: "qrc:/qt/qml/Baylark/Cleanup/DownloadsView.qml",
                     properties: { presenter: router.shell.downloadsPresenter,
                                   collector: router.shell.collectorPresenter } }
        case "projects":
            return { file: "qrc:/qt/qml/Baylark/Cleanup/ProjectsView.qml",
                     properties: { presenter: router.shell.projectsPresenter } }
        default:
            return null
        }
    }

    Component {
        id: placeholder
        ScreenPlaceholder {
            shell: router.shell
            route: loader.route
        }
    }
    Component {
        id: failed
        UnavailableView {
            title: qsTr("Scan failed")
            symbol: "exclamationmark.triangle"
            detail: router.shell.failureMessage
        }
    }
}
