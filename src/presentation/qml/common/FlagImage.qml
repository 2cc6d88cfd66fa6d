import QtQuick
import Kelvo.Controls

// A country's flag, by its asset path ("assets/flags/de.png"); a flag that is missing or does not
// decode shows the map instead.
Image {
    id: flag

    property string asset

    source: flag.asset.length > 0 ? AppTheme.asset(flag.asset) : ""

    Image {
        objectName: "flagFallback"
        anchors.fill: parent
        visible: flag.status === Image.Error
        // The flag's own source size where it was given one (a failed flag reports an empty one).
        sourceSize: flag.sourceSize.width > 0 && flag.sourceSize.height > 0 ? flag.sourceSize : undefined
        fillMode: flag.fillMode
        smooth: flag.smooth
        source: visible ? AppTheme.asset("assets/country_map.png") : ""
    }
}
