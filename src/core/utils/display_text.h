#pragma once

#include <QString>

// Text that comes from outside (titles from links, subscriptions and the account, names of devices
// and programs) as the window may show it. The screens show such text as plain text, never as markup;
// this removes what plain text still obeys: the bidirectional controls, with which a title could turn
// itself or the text around it backwards on screen.
namespace DisplayText {

bool isBidiControl(char32_t c);
// `text` without bidirectional controls; the same text when it holds none.
QString plain(QString text);

} // namespace DisplayText
