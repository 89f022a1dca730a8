// The body of a window whose workflow a later version fills: its picture and one
// centred line saying so.
#pragma once

#include <QString>

namespace tobrin::shell {

class SkinnedWindow;

void ShowComingNote(SkinnedWindow& window, const QString& picture, const QString& note);

}  // namespace tobrin::shell
