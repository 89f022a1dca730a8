// The body of a window whose workflow a later version fills: one centred line
// saying so, on the skin's surface.
#pragma once

#include <QString>

namespace tobrin::shell {

class SkinnedWindow;

void ShowComingNote(SkinnedWindow& window, const QString& note);

}  // namespace tobrin::shell
