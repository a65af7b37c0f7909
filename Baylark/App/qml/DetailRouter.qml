import QtQuick
import Baylark.Kit
import Baylark.App
import Baylark.Explore
import Baylark.Home
import Baylark.Treemap
import Baylark.Cleanup

// The screen that fills the detail column, by the window model's route. A new screen key
// replaces the view (its own visual state starts afresh, its presenter is the window's one);
// screens enter by rising and fading in, the others by a fade.
Item {
    id: router

    required property WindowModel shell
    readonly property string route: shell.route

    Loader {
        id: loader
        objectName: "routed"
        anchors.fill: parent
        property string key: ""
        property string route: ""

        function show() {
            if (key === router.shell.screenKey)
                return
            key = router.shell.screenKey
            route = router.shell.route
            sourceComponent = router.componentFor(route)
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

    function componentFor(route) {
        switch (route) {
        case "failed":
            return failed
        case "scanning":
            return scanning
        case "welcome":
            return welcome
        case "access":
            return access
        case "home":
            return home
        case "explore":
            return explore
        case "apps":
            return apps
        default:
            return placeholder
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
        id: scanning
        ScanningView { presenter: router.shell.explorePresenter }
    }
    Component {
        id: welcome
        WelcomeView {
            presenter: router.shell.onboardingPresenter
            iconSource: "qrc:/baylark/app/baylark.svg"
        }
    }
    Component {
        id: access
        AccessView {
            presenter: router.shell.onboardingPresenter
            iconSource: "qrc:/baylark/app/baylark.svg"
        }
    }
    Component {
        id: home
        HomeView { presenter: router.shell.homePresenter }
    }
    Component {
        id: explore
        ExploreView {
            id: exploreView
            presenter: router.shell.explorePresenter
            TreemapPane {
                parent: exploreView.mapArea
                anchors.fill: parent
                model: router.shell.appModel
            }
        }
    }
    Component {
        id: apps
        AppsView { presenter: router.shell.appsPresenter }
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
