import QtQuick
import Kelvo.Controls

// The radio picture of the locations list: 22 by 22.
Image {
    property bool selected: false
    width: 22
    height: 22
    smooth: false
    source: AppTheme.asset(selected ? "assets/radioButtonActive.png" : "assets/radioButton.png")
}
