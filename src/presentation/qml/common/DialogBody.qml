import QtQuick
import Kelvo.Controls

// A dialog paragraph: robotoMono 14, black, justified, 25-pixel lines.
Text {
    font: AppTheme.dialogBodyFont
    color: "black"
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignJustify
    lineHeightMode: Text.FixedHeight
    lineHeight: AppTheme.dialogBodyLineHeight
}
