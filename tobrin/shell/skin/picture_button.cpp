/*
 * Draws a QPushButton entirely by hand in one of five styles. The constructor sets the font,
 * cursor, default-button role and tooltip from the style. sizeHint sizes the button from the
 * caption width and the picture size. paintEvent draws the face (fill, border, focus ring) and
 * then the content (picture and caption) on top of it. The enter, leave and focus handlers keep
 * two flags, hovered_ and keyboard_focus_, which painting reads. Pictures go through skin::Icon,
 * so they are rendered from SVG at paint time at whatever size is asked for.
 */
#include "skin/picture_button.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

// Picture sizes by style, in logical pixels.
constexpr int kTilePicture = 80;
constexpr int kTypePicture = 40;
constexpr int kActionPicture = 16;
constexpr int kGlyph = 16;
// Action and primary buttons have this fixed height. Their width comes from the caption.
constexpr int kButtonHeight = 4 * kSpacing;

// Tile, type and primary captions are bold at large, small and body size. Action and title fall to
// the default, plain body text.
QFont CaptionFont(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::tile: return skin::Font(skin::TextSize::large, true);
        case ButtonStyle::type: return skin::Font(skin::TextSize::small, true);
        case ButtonStyle::primary: return skin::Font(skin::TextSize::body, true);
        default: return skin::Font(skin::TextSize::body);
    }
}

// The primary button while disabled: the accent, faded into the surface.
const QColor kAccentFaded{0x9C, 0xC2, 0xF5};

struct Face {
    QColor fill;
    QColor border;
    QColor text;
};

}  // namespace

PictureButton::PictureButton(const QString& caption, const QString& picture, ButtonStyle style,
                             QWidget* parent)
    : QPushButton(caption, parent), style_(style), picture_(picture) {
    setAccessibleName(caption);
    setFont(CaptionFont(style));
    setFocusPolicy(Qt::StrongFocus);
    // Hover makes Qt repaint when the pointer enters or leaves, so the lit face appears without
    // extra calls.
    setAttribute(Qt::WA_Hover);
    if (style == ButtonStyle::tile || style == ButtonStyle::type) {
        setCursor(Qt::PointingHandCursor);
    }
    // Only the primary button answers Enter; other buttons never become default.
    setAutoDefault(style == ButtonStyle::primary);
    setDefault(style == ButtonStyle::primary);
    // A title glyph has no visible caption; it is named for screen readers only.
    if (style == ButtonStyle::title) setToolTip(caption);
}

// Each style has a minimum width, so a short caption still gives a full-size button. For example,
// a tile whose caption is 50 px wide gets max(50 + 4s, 80 + 4s) = 80 + 4s, where s is kSpacing.
// Its height is the picture plus two text lines plus 6s, which matches the two-line block
// PaintContent lays out. A title glyph is always a 4s square.
QSize PictureButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int text_width = metrics.horizontalAdvance(text());
    switch (style_) {
        case ButtonStyle::title: return {4 * kSpacing, 4 * kSpacing};
        case ButtonStyle::tile:
            return {std::max(text_width + 4 * kSpacing, kTilePicture + 4 * kSpacing),
                    kTilePicture + 2 * metrics.height() + 6 * kSpacing};
        case ButtonStyle::type:
            return {std::max(text_width + 2 * kSpacing, 11 * kSpacing),
                    kTypePicture + metrics.height() + 3 * kSpacing};
        case ButtonStyle::action:
        case ButtonStyle::primary:
            break;
    }
    // A named picture takes 16 px plus one spacing to the left of the caption. A 60 px caption
    // with a picture asks for 60 + 16 + s + 4s, but never less than 12s.
    const int picture = picture_.isEmpty() ? 0 : kActionPicture + kSpacing;
    return {std::max(text_width + picture + 4 * kSpacing, 12 * kSpacing), kButtonHeight};
}

// The hover state is recorded and repainted before the signal goes out, so listeners see
// isHovered() already true.
void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    emit hovered(true);
    QPushButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    emit hovered(false);
    QPushButton::leaveEvent(event);
}

// Only Tab, Backtab and a shortcut count as keyboard moves. Mouse, popup and window-activation
// focus leave the ring hidden. The flag is worked out again on every focus-in and cleared on every
// focus-out.
void PictureButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    keyboard_focus_ = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason;
    QPushButton::focusInEvent(event);
}

void PictureButton::focusOutEvent(QFocusEvent* event) {
    keyboard_focus_ = false;
    QPushButton::focusOutEvent(event);
}

// QPushButton::paintEvent is never called, so the platform style's own button never shows. The
// face is drawn first so that the content lies on top of it.
void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    PaintFace(painter);
    PaintContent(painter);
}

// Background, border and focus ring for the button's state.
void PictureButton::PaintFace(QPainter& painter) const {
    const bool enabled = isEnabled();
    const bool pressed = isDown();
    const bool lit = enabled && (hovered_ || pressed);
    const bool selected = isCheckable() && isChecked();
    // A half-pixel inset puts the 1 px border strokes on pixel centres, so antialiasing keeps them
    // crisp and inside the widget.
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    // At rest a title glyph has no fill and no border. When lit, a translucent white overlay is
    // drawn, at alpha 64 while pressed and 32 on hover.
    if (style_ == ButtonStyle::title) {
        if (lit) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, pressed ? 64 : 32));
            painter.drawRoundedRect(area, skin::kRadius, skin::kRadius);
        }
        if (hasFocus() && keyboard_focus_) {
            painter.setPen(QPen(skin::kTint, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), skin::kRadius, skin::kRadius);
        }
        return;
    }

    // A primary button reacts only to lit and disabled, never to checked. For the other styles the
    // order of checks is disabled, then pressed or checked, then hovered. A disabled button
    // therefore never lights up, and a checked one keeps its tint under the pointer.
    Face face{skin::kPanel, skin::kLine, skin::kInk};
    if (style_ == ButtonStyle::primary) {
        face = {lit ? skin::kAccentDark : skin::kAccent, Qt::transparent, Qt::white};
        if (!enabled) face = {kAccentFaded, Qt::transparent, skin::kPanel};
    } else if (!enabled) {
        face = {skin::kSurface, skin::kLine, skin::kMuted};
    } else if (pressed || selected) {
        face = {skin::kTint, skin::kAccent, skin::kInk};
    } else if (hovered_) {
        face = {skin::kHoverTint, skin::kAccent, skin::kInk};
    }
    // A transparent border means no pen at all, so a primary button has no outline stroke.
    painter.setPen(face.border == Qt::transparent ? QPen(Qt::NoPen) : QPen(face.border, 1));
    painter.setBrush(face.fill);
    painter.drawRoundedRect(area, skin::kRadius, skin::kRadius);
    if (hasFocus() && keyboard_focus_) {
        // The ring is drawn in ink on the primary's accent fill and in accent elsewhere. It sits
        // 1.5 px inside, with a radius one smaller, so it stays within the border.
        const QColor ring = style_ == ButtonStyle::primary ? skin::kInk : skin::kAccent;
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), skin::kRadius - 1,
                                skin::kRadius - 1);
    }
}

// Picture and caption, laid out by style.
void PictureButton::PaintContent(QPainter& painter) const {
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    // This colour has to agree with the text colour in PaintFace's Face choice for the same style
    // and enabled state.
    const QColor text = style_ == ButtonStyle::primary
                            ? (isEnabled() ? QColor(Qt::white) : skin::kPanel)
                            : (isEnabled() ? skin::kInk : skin::kMuted);
    const QRect inner = rect();

    if (style_ == ButtonStyle::title) {
        // Subtracting kGlyph/2 - 1 centres the glyph exactly. For a 32 px square, QRect::center()
        // is (15, 15), so the glyph starts at (8, 8) and spans 8..23, leaving 8 px on each side.
        const QRect glyph(inner.center() - QPoint(kGlyph / 2 - 1, kGlyph / 2 - 1),
                          QSize(kGlyph, kGlyph));
        skin::Icon(picture_, skin::PictureTone::on_colour).paint(&painter, glyph, Qt::AlignCenter,
                                                                  mode);
        return;
    }
    painter.setFont(font());
    painter.setPen(text);
    if (style_ == ButtonStyle::tile && this->text().isEmpty()) {
        // A tile without a caption is all picture, as large as the button allows.
        const int side = std::min(inner.width(), inner.height()) - 4 * kSpacing;
        const QRect picture_area(inner.center() - QPoint(side / 2 - 1, side / 2 - 1),
                                 QSize(side, side));
        skin::Icon(picture_).paint(&painter, picture_area, Qt::AlignCenter, mode);
        return;
    }
    if (style_ == ButtonStyle::tile || style_ == ButtonStyle::type) {
        const int size = style_ == ButtonStyle::tile ? kTilePicture : kTypePicture;
        // A tile's caption may take two lines; the block is laid out for two so that
        // the pictures of a row of tiles line up.
        const QFontMetrics metrics(font());
        const bool tile = style_ == ButtonStyle::tile;
        const int gap = tile ? 2 * kSpacing : kSpacing;
        const int caption_height = metrics.height() * (tile ? 2 : 1);
        const int block = size + gap + caption_height;
        // The picture, gap and caption block is centred vertically. At the height sizeHint gives a
        // tile (80 + 2h + 6s, with h the text height), the block is 80 + 2s + 2h, so top = 2s.
        const int top = (inner.height() - block) / 2;
        // The +1 offsets QRect::center() rounding down, as with the glyph above.
        const QRect picture_area(inner.center().x() - size / 2 + 1, top, size, size);
        skin::Icon(picture_).paint(&painter, picture_area, Qt::AlignCenter, mode);
        const QRect caption(inner.left() + kSpacing, top + size + gap,
                            inner.width() - 2 * kSpacing, caption_height);
        // A tile caption wraps over its two reserved lines. A type caption gets one line and is
        // cut short with an ellipsis.
        if (tile) {
            painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                             this->text());
        } else {
            painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                             metrics.elidedText(this->text(), Qt::ElideRight, caption.width()));
        }
        return;
    }
    // action / primary: picture left of the caption, the pair centred.
    const QFontMetrics metrics(font());
    const int picture = picture_.isEmpty() ? 0 : kActionPicture + kSpacing;
    // The caption is elided to the inner width less two spacing margins and the picture's room, so
    // a long caption ends in an ellipsis instead of running past the edges.
    const QString caption =
        metrics.elidedText(this->text(), Qt::ElideRight, inner.width() - 2 * kSpacing - picture);
    const int caption_width = metrics.horizontalAdvance(caption) + 1;
    // The picture and caption are centred as one pair. For example, with no picture in a 100 px
    // button (center x 49) and a caption 41 px wide, left = 49 - 20 = 29.
    int left = inner.center().x() - (picture + caption_width) / 2;
    if (picture) {
        const QRect picture_area(left, inner.center().y() - kActionPicture / 2 + 1,
                                 kActionPicture, kActionPicture);
        // A primary button's picture uses the on_colour tone, recoloured to stand on the accent
        // fill.
        const skin::PictureTone tone = style_ == ButtonStyle::primary
                                           ? skin::PictureTone::on_colour
                                           : skin::PictureTone::normal;
        skin::Icon(picture_, tone).paint(&painter, picture_area, Qt::AlignCenter, mode);
        left += picture;
    }
    painter.drawText(QRect(left, inner.top(), caption_width, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, caption);
}

}  // namespace tobrin::shell
