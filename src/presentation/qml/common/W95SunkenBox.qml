import QtQuick
import Kelvo.Controls

// A white box with the sunken edges of the checkbox well. Children are placed inside.
Bevel {
    face: "white"
    outerTopLeft: "black"
    outerBottomRight: "white"
    innerTopLeft: AppTheme.sunkenInnerDark
    innerBottomRight: AppTheme.sunkenInnerLight
}
