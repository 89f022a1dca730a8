// The program's one visual language: colours, spacing, type, and the pictures of
// the skin, bundled as Qt resources (":/skin/NAME.svg").
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QApplication;
class QFrame;
class QLabel;
class QUrl;
class QWidget;

namespace tobrin::shell::skin {

inline const QColor kInk{0x1B, 0x2A, 0x3A};       // title band, headings
inline const QColor kAccent{0x2F, 0x80, 0xED};    // the one accent colour
inline const QColor kSurface{0xF4, 0xF6, 0xF9};   // window background
inline const QColor kPanel{0xFF, 0xFF, 0xFF};     // lists, boxes, cards
inline const QColor kLine{0xD9, 0xE0, 0xE8};      // borders and rules
inline const QColor kMuted{0x5B, 0x6B, 0x7C};     // secondary text
inline const QColor kWarning{0xE8, 0xA3, 0x17};
inline const QColor kSuccess{0x27, 0xAE, 0x60};
// Shades derived from the palette above for states and the title band.
inline const QColor kTint{0xD6, 0xE6, 0xFB};        // accent tint: pressed, selected
inline const QColor kHoverTint{0xEA, 0xF2, 0xFD};   // accent wash under the pointer
inline const QColor kAccentDark{0x1F, 0x66, 0xC7};  // primary button hovered/pressed
inline const QColor kOnInkMuted{0xA9, 0xB8, 0xC8};  // description text on the title band

constexpr int kSpacing = 8;       // the unit every margin and gap is a multiple of
constexpr int kTitleBand = 64;    // height of a window's title band
constexpr int kRadius = 6;        // corner radius of panels and buttons

// The four sizes of the one type family, in points.
enum class TextSize { small = 9, body = 10, large = 12, heading = 16 };
QFont Font(TextSize size, bool bold = false);

// What a label is for; the style sheet gives each role its size and colour.
enum class TextRole { body, muted, emphasis, heading };
void SetRole(QWidget& label, TextRole role);

// A white panel with the skin's border and corners, for grouping content.
QFrame* NewPanel(QWidget* parent);
// A picture of the skin in a widget of its own, for layouts.
QWidget* NewPicture(const QString& name, QSize size, QWidget* parent);
// A focusable link showing `caption`; a click, Enter or Space opens `url` through
// prompts(). The caption is its accessible name.
QLabel* NewLink(const QString& caption, const QUrl& url, QWidget* parent);

// Sets the application's style, palette, fonts and style sheet once at start.
void Apply(QApplication& app);

// How a picture is coloured: as drawn, for light backgrounds; or with its ink turned
// white and its accents lightened, for the title band and accent-coloured buttons.
enum class PictureTone { normal, on_colour };

// A picture of the skin by name, sharp at every device pixel ratio. A picture that
// the resources do not hold draws nothing.
QIcon Icon(const QString& name, PictureTone tone = PictureTone::normal);
QPixmap Picture(const QString& name, QSize logical_size, qreal device_pixel_ratio);

}  // namespace tobrin::shell::skin
