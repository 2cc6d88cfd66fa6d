import QtQuick
import Kelvo
import Kelvo.Controls

// Stands in until the screen itself is built; the route hands it the properties below.
PlaceholderPage {
    // The address the code was sent to ("" when the link carried none).
    property string email
    title: "key-email.exe"
}
