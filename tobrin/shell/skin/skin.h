// The program's one visual language: colours, spacing, type, and the pictures of
// the skin, bundled as Qt resources (":/skin/NAME.svg").
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;

namespace tobrin::shell::skin {

inline const QColor kInk{0x1B, 0x2A, 0x3A};       // title band, headings
inline const QColor kAccent{0x2F, 0x80, 0xED};    // the one accent colour
inline const QColor kSurface{0xF4, 0xF6, 0xF9};   // window background
inline const QColor kPanel{0xFF, 0xFF, 0xFF};     // lists, boxes, cards
inline const QColor kLine{0xD9, 0xE0, 0xE8};      // borders and rules
inline const QColor kMuted{0x5B, 0x6B, 0x7C};     // secondary text
inline const QColor kWarning{0xE8, 0xA3, 0x17};
inline const QColor kSuccess{0x27, 0xAE, 0x60};

constexpr int kSpacing = 8;       // the unit every margin and gap is a multiple of
constexpr int kTitleBand = 64;    // height of a window's title band

// Sets the application's style, palette, fonts and style sheet once at start.
void Apply(QApplication& app);

// A picture of the skin by name, sharp at every device pixel ratio.
QIcon Icon(const QString& name);
QPixmap Picture(const QString& name, QSize logical_size, qreal device_pixel_ratio);

}  // namespace tobrin::shell::skin
