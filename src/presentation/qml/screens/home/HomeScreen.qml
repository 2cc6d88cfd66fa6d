import QtQuick
import Kelvo

// Stands in until the page itself is built.
PlaceholderPage {
    showTitleBar: false
    color: "transparent"
    title: "VPN"
}
