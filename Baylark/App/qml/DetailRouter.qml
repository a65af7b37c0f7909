import QtQuick
import Baylark.Kit
import Baylark.App

// The screen that fills the detail column, by the window model's route. A new screen key
// replaces the view (its own state starts afresh); screens enter by rising and fading in, the
// others by a fade.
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
        ScanningPlaceholder { shell: router.shell }
    }
    Component {
        id: welcome
        OnboardingPlaceholder {
            shell: router.shell
            title: qsTr("Welcome to Baylark")
            detail: qsTr("See where your disk space goes, and free it without risk.")
            action: qsTr("Get Started")
            onActivated: router.shell.finishWelcome()
        }
    }
    Component {
        id: access
        OnboardingPlaceholder {
            shell: router.shell
            title: qsTr("Full Disk Access")
            detail: qsTr("Baylark can scan without it, leaving out the places the system protects.")
            action: qsTr("Continue")
            onActivated: router.shell.continueWithoutAccess()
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
