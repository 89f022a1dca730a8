#include "skin/picture_button.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "skin/skin.h"

namespace tobrin::shell {
namespace {

using skin::kSpacing;

// Picture sizes by style, in logical pixels.
constexpr int kTilePicture = 80;
constexpr int kTypePicture = 40;
constexpr int kActionPicture = 16;
constexpr int kGlyph = 16;
constexpr int kButtonHeight = 4 * kSpacing;

QFont CaptionFont(ButtonStyle style) {
    switch (style) {
        case ButtonStyle::tile: return skin::Font(skin::TextSize::large, true);
        case ButtonStyle::type: return skin::Font(skin::TextSize::small, true);
        case ButtonStyle::primary: return skin::Font(skin::TextSize::body, true);
        default: return skin::Font(skin::TextSize::body);
    }
}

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

QSize PictureButton::sizeHint() const {
    const QFontMetrics metrics(font());
    const int text_width = metrics.horizontalAdvance(text());
    switch (style_) {
        case ButtonStyle::title: return {4 * kSpacing, 4 * kSpacing};
        case ButtonStyle::tile:
            return {std::max(text_width + 4 * kSpacing, kTilePicture + 4 * kSpacing),
                    kTilePicture + metrics.height() + 6 * kSpacing};
        case ButtonStyle::type:
            return {std::max(text_width + 2 * kSpacing, 11 * kSpacing),
                    kTypePicture + metrics.height() + 3 * kSpacing};
        case ButtonStyle::action:
        case ButtonStyle::primary:
            break;
    }
    const int picture = picture_.isEmpty() ? 0 : kActionPicture + kSpacing;
    return {std::max(text_width + picture + 4 * kSpacing, 12 * kSpacing), kButtonHeight};
}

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
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

    if (style_ == ButtonStyle::title) {
        if (lit) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(255, 255, 255, pressed ? 64 : 32));
            painter.drawRoundedRect(area, skin::kRadius, skin::kRadius);
        }
        if (hasFocus()) {
            painter.setPen(QPen(skin::kTint, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(area.adjusted(1, 1, -1, -1), skin::kRadius, skin::kRadius);
        }
        return;
    }

    Face face{skin::kPanel, skin::kLine, skin::kInk};
    if (style_ == ButtonStyle::primary) {
        face = {lit ? skin::kAccentDark : skin::kAccent, Qt::transparent, Qt::white};
        if (!enabled) face = {skin::kTint, Qt::transparent, skin::kPanel};
    } else if (!enabled) {
        face = {skin::kSurface, skin::kLine, skin::kMuted};
    } else if (pressed || selected) {
        face = {skin::kTint, skin::kAccent, skin::kInk};
    } else if (hovered_) {
        face = {skin::kHoverTint, skin::kAccent, skin::kInk};
    }
    painter.setPen(face.border == Qt::transparent ? QPen(Qt::NoPen) : QPen(face.border, 1));
    painter.setBrush(face.fill);
    painter.drawRoundedRect(area, skin::kRadius, skin::kRadius);
    if (hasFocus()) {
        const QColor ring = style_ == ButtonStyle::primary ? skin::kInk : skin::kAccent;
        painter.setPen(QPen(ring, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(area.adjusted(1.5, 1.5, -1.5, -1.5), skin::kRadius - 1,
                                skin::kRadius - 1);
    }
}

// Picture and caption, laid out by style.
void PictureButton::PaintContent(QPainter& painter) const {
    const qreal ratio = devicePixelRatioF();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QColor text = style_ == ButtonStyle::primary
                            ? (isEnabled() ? QColor(Qt::white) : skin::kPanel)
                            : (isEnabled() ? skin::kInk : skin::kMuted);
    const QRect inner = rect();

    if (style_ == ButtonStyle::title) {
        const QColor glyph = isEnabled() ? QColor(Qt::white) : skin::kOnInkMuted;
        const QPixmap picture = skin::TintedPicture(picture_, {kGlyph, kGlyph}, ratio, glyph);
        painter.drawPixmap(inner.center() - QPoint(kGlyph / 2 - 1, kGlyph / 2 - 1), picture);
        return;
    }
    painter.setFont(font());
    painter.setPen(text);
    if (style_ == ButtonStyle::tile || style_ == ButtonStyle::type) {
        const int size = style_ == ButtonStyle::tile ? kTilePicture : kTypePicture;
        const QFontMetrics metrics(font());
        const int gap = style_ == ButtonStyle::tile ? 2 * kSpacing : kSpacing;
        const int block = size + gap + metrics.height();
        const int top = (inner.height() - block) / 2;
        const QRect picture_area(inner.center().x() - size / 2 + 1, top, size, size);
        skin::Icon(picture_).paint(&painter, picture_area, Qt::AlignCenter, mode);
        const QRect caption(inner.left() + kSpacing, top + size + gap,
                            inner.width() - 2 * kSpacing, metrics.height());
        painter.drawText(caption, Qt::AlignHCenter | Qt::AlignVCenter,
                         metrics.elidedText(this->text(), Qt::ElideRight, caption.width()));
        return;
    }
    // action / primary: picture left of the caption, the pair centred.
    const QFontMetrics metrics(font());
    const int picture = picture_.isEmpty() ? 0 : kActionPicture + kSpacing;
    const int caption_width = std::min(metrics.horizontalAdvance(this->text()),
                                       inner.width() - 2 * kSpacing - picture);
    int left = inner.center().x() - (picture + caption_width) / 2 + 1;
    if (picture) {
        const QRect picture_area(left, inner.center().y() - kActionPicture / 2 + 1,
                                 kActionPicture, kActionPicture);
        if (style_ == ButtonStyle::primary) {
            painter.drawPixmap(picture_area.topLeft(),
                               skin::TintedPicture(picture_, picture_area.size(), ratio, text));
        } else {
            skin::Icon(picture_).paint(&painter, picture_area, Qt::AlignCenter, mode);
        }
        left += picture;
    }
    painter.drawText(QRect(left, inner.top(), caption_width, inner.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(this->text(), Qt::ElideRight, caption_width));
}

}  // namespace tobrin::shell
