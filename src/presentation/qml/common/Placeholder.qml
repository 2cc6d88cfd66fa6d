import QtQuick

// Stands in until the shared controls exist.
Item {}
