#pragma once

class QQmlEngine;

namespace KelvoUi {

// Prepares an engine for the whole window: the Kelvo module (root view and screens) on top of what
// prepareEngine() does for Kelvo.Controls. Call before loading any QML of the Kelvo module.
void prepareAppEngine(QQmlEngine &engine);

} // namespace KelvoUi
