#pragma once

#include <QString>

class QQmlEngine;

// Start-up of the look, shared by the program, the tests and the gallery.
namespace KelvoUi {

// Registers the "kelvo" and "robotoMono" font files and makes "kelvo" the application's default
// family. Safe to call more than once.
void installFonts();

// Prepares an engine for the Kelvo.Controls module: its types, the import path of the compiled-in
// modules (qrc:/), the fonts and the pictures' image provider. Call before loading any QML of the
// module.
void prepareEngine(QQmlEngine &engine);

} // namespace KelvoUi
