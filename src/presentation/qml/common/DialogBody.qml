import QtQuick
import Kelvo.Controls

// A dialog paragraph: robotoMono 14, black, justified, 25-pixel lines.
Text {
    textFormat: Text.PlainText
    font: AppTheme.dialogBodyFont
    color: "black"
    wrapMode: Text.Wrap
    horizontalAlignment: Text.AlignJustify
    lineHeightMode: Text.FixedHeight
    lineHeight: AppTheme.dialogBodyLineHeight
}
