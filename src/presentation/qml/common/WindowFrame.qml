import QtQuick
import Kelvo.Controls

// The frame shared by dialogs and the window card: grey face, 3-pixel light top and left edges,
// 2-pixel dark grey right and bottom edges, and a 2-pixel black shadow on the right and bottom.
Bevel {
    face: AppTheme.face
    outerTopLeft: "transparent"
    outerBottomRight: AppTheme.bevelOuterDark
    innerTopLeft: AppTheme.bevelLight
    innerBottomRight: AppTheme.bevelInnerDark
    innerTopLeftWidth: 3
    innerBottomRightWidth: 2
}
