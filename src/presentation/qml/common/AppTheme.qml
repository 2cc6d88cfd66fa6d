pragma Singleton
import QtQuick
import Kelvo.Controls

// The look of the whole window: palette, the two font families, the recurring text styles and the
// application theme (`darkTheme`) that the window applies.
QtObject {
    id: theme

    // ---- palette ----
    readonly property color navy: "#02007F"            // title bars, header, progress, navy accent text
    readonly property color primaryBlue: "#004AAD"     // behind the main shell
    readonly property color surface: "#062E6F"         // pages, cards, dialogs, app bar, bottom bar
    readonly property color secondaryBlue: "#0B57D0"   // text-input fill of the theme
    readonly property color face: "#C3C3C3"            // control face
    readonly property color bevelLight: "#F0F0F0"
    readonly property color bevelOuterDark: "#262626"
    readonly property color bevelInnerDark: "#7E7E7E"  // also the disabled label
    readonly property color bevelInnerMid: "#B1B1B1"
    readonly property color sunkenInnerDark: "#808080"
    readonly property color sunkenInnerLight: "#DFDFDF"
    readonly property color label: "#303030"
    readonly property color disabledLabel: "#7E7E7E"
    readonly property color hint: "#9B9B9B"
    readonly property color brightGreen: "#00FF00"
    readonly property color statusGreen: "#2FFF82"
    readonly property color statusGreenOutline: "#5E02007F"
    readonly property color teal: "#008584"
    readonly property color inputFace: "#EDEDED"
    readonly property color signalLit: "#26156B"
    readonly property color signalUnlit: "#737373"
    readonly property color error: "#FF0000"
    readonly property color maskedValue: "#5F9FF3"
    readonly property color dimming: Qt.rgba(0, 0, 0, 0.55)

    // ---- fonts ----
    readonly property string kelvo: "kelvo"
    readonly property string robotoMono: "robotoMono"
    // The pixel font draws its pixels 1000/11 units wide: at 11 pixels each lands on one device pixel.
    // Small text uses that size; at 12 or 14 the pixels fall unevenly and digits run together.
    readonly property int smallTextSize: 11

    // ---- recurring text styles (colour beside each font) ----
    readonly property font appHeaderFont: Qt.font({ family: kelvo, pixelSize: 22, letterSpacing: 1.5 })
    readonly property color appHeaderColor: "white"
    readonly property font screenTitleFont: Qt.font({ family: kelvo, pixelSize: 20, letterSpacing: 1.0 })
    readonly property font windowTitleFont: Qt.font({ family: kelvo, pixelSize: 20, letterSpacing: 1.0 })
    readonly property font buttonLabelFont: Qt.font({ family: kelvo, pixelSize: 18, weight: Font.Medium })
    readonly property font settingsRowFont: Qt.font({ family: kelvo, pixelSize: 18 })
    readonly property font searchInputFont: Qt.font({ family: kelvo, pixelSize: 16 })
    readonly property font searchHintFont: Qt.font({ family: kelvo, pixelSize: smallTextSize, weight: Font.Medium })
    readonly property font dialogBodyFont: Qt.font({ family: robotoMono, pixelSize: 14, weight: Font.Normal, letterSpacing: 0 })
    readonly property real dialogBodyLineHeight: 25      // 14 × 1.7857, in pixels
    readonly property font maskedFont: Qt.font({ family: robotoMono, pixelSize: 14, weight: Font.DemiBold })

    // The picture of an asset named as the program refers to it ("assets/alert.webp"), through the
    // engine's asset image provider (asset_image_provider.h).
    function asset(path: string): string {
        return "image://kelvo/" + path
    }

    // ---- the application theme ----
    readonly property QtObject darkTheme: QtObject {
        readonly property string brightness: "dark"
        readonly property string fontFamily: theme.kelvo
        readonly property QtObject colorScheme: QtObject {
            readonly property color primary: theme.primaryBlue
            readonly property color textOnPrimary: "white"
            readonly property color secondary: theme.secondaryBlue
            readonly property color textOnSecondary: "white"
            readonly property color error: theme.error
            readonly property color textOnError: "white"
            readonly property color surface: theme.surface
            readonly property color textOnSurface: "white"
            readonly property color background: "#121212"
            readonly property color textOnBackground: "white"
        }
        readonly property color pageBackground: theme.surface
        readonly property QtObject appBar: QtObject {
            readonly property color background: theme.surface
            readonly property color foreground: "white"
            readonly property int elevation: 0
            readonly property bool centerTitle: true
        }
        readonly property QtObject card: QtObject {
            readonly property color color: theme.surface
            readonly property int elevation: 0
            readonly property int radius: 16
        }
        readonly property QtObject filledButton: QtObject {
            readonly property color background: theme.primaryBlue
            readonly property color foreground: "white"
            readonly property int minimumHeight: 48
            readonly property int radius: 12
        }
        readonly property QtObject outlinedButton: QtObject {
            readonly property int radius: 12
        }
        readonly property QtObject textButton: QtObject {
            readonly property color foreground: theme.primaryBlue
        }
        readonly property QtObject textInput: QtObject {
            readonly property color fill: theme.secondaryBlue
            readonly property int horizontalPadding: 16
            readonly property int verticalPadding: 14
            readonly property int radius: 12
            readonly property color focusedBorder: theme.primaryBlue
            readonly property int focusedBorderWidth: 2
        }
        readonly property QtObject dialog: QtObject {
            readonly property color background: theme.surface
            readonly property int radius: 16
        }
        readonly property QtObject bottomNavigation: QtObject {
            readonly property color background: theme.surface
            readonly property color selected: theme.primaryBlue
            readonly property color unselected: theme.face
        }
        readonly property color icons: "white"
        readonly property QtObject scrollbar: QtObject {
            readonly property int thickness: 4
            readonly property int radius: 2
        }
        readonly property QtObject text: QtObject {
            readonly property color headlineLarge: "white"
            readonly property color headlineMedium: "white"
            readonly property color headlineSmall: "white"
            readonly property color bodyLarge: "white"
            readonly property color bodyMedium: "#E3E3E3"
            readonly property color bodySmall: "#C3C3C3"
        }
    }
}
