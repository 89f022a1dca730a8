/*
 * Sets the look shared by the program's windows. Apply gives the whole application a palette, a
 * style sheet and a font, and factory functions make SVG icons, picture widgets, pixmaps, panels
 * and links. Pictures come from Qt resources under :/skin/ and can be recoloured for dark or
 * accent backgrounds. Each is parsed once per name and tone, and every icon, widget and pixmap
 * draws from that cache at paint time, so vectors stay sharp at any scale. Text roles and panels
 * are dynamic properties that the style sheet matches by selector.
 */
#include "skin/skin.h"

#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "prompts.h"

// The resources of a static library are registered by hand, outside any namespace.
static void RegisterSkinResources() { Q_INIT_RESOURCE(skin); }

namespace tobrin::shell::skin {
namespace {

// Font() asks for this family, and the TextSize value itself is used as the point size.
const char* const kFamily = "DejaVu Sans";

// The colours of the artwork, and what each becomes on a dark or accent background.
struct Recolour {
    const char* from;
    const char* to;
};
constexpr Recolour kOnColour[] = {
    {"#1B2A3A", "#FFFFFF"},  // ink strokes turn white
    {"#2F80ED", "#D6E6FB"},  // accent parts turn to the tint
    {"#D6E6FB", "#1F66C7"},  // tint fills turn a darker accent
};

// Reads the raw file bytes. A file that cannot be opened gives an empty array, which leaves the
// renderer invalid. The normal tone returns the bytes unchanged. The on_colour tone walks the
// bytes once, testing each colour of kOnColour case-insensitively at each position, so "#1b2a3a"
// matches as well.
QByteArray PictureData(const QString& path, PictureTone tone) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QByteArray data = file.readAll();
    if (tone == PictureTone::on_colour) {
        // Every colour is replaced in one pass, so a replaced colour is not replaced again.
        QByteArray out;
        out.reserve(data.size());
        for (qsizetype i = 0; i < data.size();) {
            bool replaced = false;
            for (const Recolour& r : kOnColour) {
                const QByteArray from(r.from);
                // For example, a source accent "#2F80ED" is written out as "#D6E6FB". Because it
                // goes into the separate output array and i jumps past the match, the third rule
                // never darkens it again.
                if (data.mid(i, from.size()).compare(from, Qt::CaseInsensitive) == 0) {
                    out += r.to;
                    i += from.size();
                    replaced = true;
                    break;
                }
            }
            // A byte that starts no listed colour is copied through unchanged, one at a time.
            if (!replaced) out += data[i++];
        }
        data = out;
    }
    return data;
}

// One parsed SVG per picture name and tone, kept for the run (UI thread only). A
// name without a resource yields an invalid renderer, which renders nothing.
QSvgRenderer& Renderer(const QString& name, PictureTone tone = PictureTone::normal) {
    // The resources are registered once, on the first lookup, before any :/skin/ path is checked.
    // The static initialiser guarantees it runs a single time.
    static const bool registered = (RegisterSkinResources(), true);
    (void)registered;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    // The on_colour tone adds a suffix to the key, so "close" and "close@on_colour" are separate
    // cache entries with separately recoloured data.
    auto& renderer = renderers[name + (tone == PictureTone::on_colour ? "@on_colour" : "")];
    // operator[] inserts a null pointer for a new key, so each entry is built on its first use
    // only. A missing file is cached too, as an empty renderer, and is not searched for again.
    if (!renderer) {
        renderer = std::make_shared<QSvgRenderer>();
        const QString path = QStringLiteral(":/skin/%1.svg").arg(name);
        if (QFile::exists(path)) renderer->load(PictureData(path, tone));
        // KeepAspectRatio fits the picture inside a non-square area at its own proportions instead
        // of stretching it.
        renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    }
    return *renderer;
}

void Render(const QString& name, PictureTone tone, QPainter& painter, const QRectF& area) {
    QSvgRenderer& renderer = Renderer(name, tone);
    // An invalid renderer is skipped, so a missing or unreadable picture simply paints nothing.
    if (renderer.isValid()) renderer.render(&painter, area);
}

// Draws the SVG at whatever size and scale the icon is asked for, so that icons
// stay sharp at 100% and 200%; disabled icons are drawn faded.
class SvgIconEngine : public QIconEngine {
  public:
    SvgIconEngine(QString name, PictureTone tone) : name_(std::move(name)), tone_(tone) {}

    // The painter is saved and restored so that the 0.4 opacity of a disabled icon does not carry
    // over to whatever the caller paints next, such as a button caption.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled) painter->setOpacity(0.4);
        Render(name_, tone_, *painter, rect);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // The pixmap has size × scale device pixels but a logical size of `size`, and the vectors are
    // drawn in logical coordinates. At scale 2.0, a 16 × 16 request gives 32 × 32 sharp device
    // pixels. pixmap() is the scale-1 case.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(name_, tone_); }
    // A picture name without a valid SVG makes the resulting QIcon null.
    bool isNull() override { return !Renderer(name_, tone_).isValid(); }

  private:
    QString name_;
    PictureTone tone_;
};

// setColor without a group sets all groups. The three Disabled overrides must come after those
// calls, or they would be overwritten.
QPalette Palette() {
    QPalette palette;
    palette.setColor(QPalette::Window, kSurface);
    palette.setColor(QPalette::WindowText, kInk);
    palette.setColor(QPalette::Base, kPanel);
    palette.setColor(QPalette::AlternateBase, QColor(0xF8, 0xFA, 0xFC));
    palette.setColor(QPalette::Text, kInk);
    palette.setColor(QPalette::Button, kPanel);
    palette.setColor(QPalette::ButtonText, kInk);
    palette.setColor(QPalette::Highlight, kAccent);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, kAccent);
    palette.setColor(QPalette::PlaceholderText, kMuted);
    palette.setColor(QPalette::ToolTipBase, kInk);
    palette.setColor(QPalette::ToolTipText, Qt::white);
    palette.setColor(QPalette::Mid, kLine);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, kMuted);
    palette.setColor(QPalette::Disabled, QPalette::Text, kMuted);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, kMuted);
    return palette;
}

// Standard widgets (text boxes, lists, tables, check boxes, groups, bars) in the skin's look.
QString StyleSheet() {
    // %1 to %7 are filled in order with ink, muted, accent, panel, line, surface and tint. The
    // role selectors match the property SetRole sets, and panel="true" matches NewPanel's frames.
    const QString sheet = QStringLiteral(R"(
QLabel[role="muted"] { color: %2; }
QLabel[role="emphasis"] { color: %1; font-size: 12pt; font-weight: bold; }
QLabel[role="heading"] { color: %1; font-size: 16pt; font-weight: bold; }
QFrame[panel="true"] { background: %4; border: 1px solid %5; border-radius: 6px; }
QFrame[panel="true"] QLabel { border: none; background: transparent; }
QLineEdit, QComboBox, QSpinBox {
  background: %4; border: 1px solid %5; border-radius: 6px; padding: 4px 8px;
  min-height: 22px; selection-background-color: %3;
}
QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid %3; }
QLineEdit:disabled, QComboBox:disabled { background: %6; color: %2; }
QComboBox::drop-down { border: none; width: 24px; }
QComboBox QAbstractItemView { border: 1px solid %5; selection-background-color: %7;
  selection-color: %1; outline: 0; }
QTreeView, QTableView, QListView, QTextEdit, QPlainTextEdit {
  background: %4; border: 1px solid %5; border-radius: 6px;
  selection-background-color: %7; selection-color: %1; outline: 0;
}
QTreeView:focus, QTableView:focus, QListView:focus, QTextEdit:focus, QPlainTextEdit:focus {
  border: 1px solid %3;
}
QHeaderView::section {
  background: %6; color: %2; border: none; border-bottom: 1px solid %5;
  border-right: 1px solid %5; padding: 4px 8px; font-size: 9pt;
}
QProgressBar { background: %7; border: none; border-radius: 4px; max-height: 8px; }
QProgressBar::chunk { background: %3; border-radius: 4px; }
QCheckBox { spacing: 8px; }
QGroupBox {
  background: %4; border: 1px solid %5; border-radius: 6px; margin-top: 10px;
  padding: 14px 8px 6px 8px;
}
QGroupBox::title { subcontrol-origin: margin; left: 10px; padding: 0 4px; color: %1; }
QCheckBox::indicator { width: 16px; height: 16px; }
QToolTip { background: %1; color: white; border: none; padding: 4px 8px; }
)");
    return sheet.arg(kInk.name(), kMuted.name(), kAccent.name(), kPanel.name(), kLine.name(),
                     kSurface.name(), kTint.name());
}

}  // namespace

QFont Font(TextSize size, bool bold) {
    QFont font(kFamily);
    font.setPointSize(static_cast<int>(size));
    font.setBold(bold);
    return font;
}

// kNames is indexed by the enum's value, so its order must follow TextRole's. Changing a property
// does not restyle a widget that is already styled, so unpolish and polish make the sheet's role
// selectors apply again. "body" has no selector and keeps the default label look.
void SetRole(QWidget& label, TextRole role) {
    static const char* const kNames[] = {"body", "muted", "emphasis", "heading"};
    label.setProperty("role", kNames[static_cast<int>(role)]);
    label.style()->unpolish(&label);
    label.style()->polish(&label);
}

QFrame* NewPanel(QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setProperty("panel", true);
    return panel;
}

namespace {

// Draws its picture as vectors at every paint, so it is sharp at any scale.
class PictureWidget : public QWidget {
  public:
    PictureWidget(QString name, QSize size, QWidget* parent)
        : QWidget(parent), name_(std::move(name)) {
        setFixedSize(size);
        // Clicks pass through the picture to whatever widget lies beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

  protected:
    // The SVG is rendered anew at every paint from the cached renderer, always in the normal tone.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        Render(name_, PictureTone::normal, painter, rect());
    }

  private:
    QString name_;
};

}  // namespace

QWidget* NewPicture(const QString& name, QSize size, QWidget* parent) {
    return new PictureWidget(name, size, parent);
}

namespace {

// A link that takes the focus like a button: Enter, Space or a click opens it.
class LinkLabel : public QLabel {
  public:
    LinkLabel(const QString& caption, QUrl url, QWidget* parent)
        : QLabel(caption, parent), url_(std::move(url)) {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(caption);
        setAccessibleDescription(url_.toString());
        setAttribute(Qt::WA_Hover);
        // The label's own sheet gives it the accent colour. Underlining on hover or focus is its
        // only focus cue.
        setStyleSheet(QStringLiteral("QLabel { color: %1; }"
                                     "QLabel:hover, QLabel:focus { text-decoration: underline; }")
                          .arg(kAccent.name()));
    }

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        const int key = event->key();
        // Returning without the base call leaves the key event accepted, so it does not travel on
        // to the parent window.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            prompts().OpenUrl(url_);
            return;
        }
        QLabel::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        // The link opens only when the left button is released inside the label, so a press
        // dragged off the label opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            prompts().OpenUrl(url_);
        }
    }
    // Accepting the press keeps it from reaching the parent widget.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

  private:
    QUrl url_;
};

}  // namespace

QLabel* NewLink(const QString& caption, const QUrl& url, QWidget* parent) {
    return new LinkLabel(caption, url, parent);
}

// Fusion is set first as a platform-neutral base for the palette, the body font and the style
// sheet to build on.
void Apply(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(Palette());
    app.setFont(Font(TextSize::body));
    app.setStyleSheet(StyleSheet());
}

// The QIcon takes ownership of the new engine, which draws from the shared renderer cache.
QIcon Icon(const QString& name, PictureTone tone) {
    return QIcon(new SvgIconEngine(name, tone));
}

// Works like SvgIconEngine::scaledPixmap, with antialiasing and always the normal tone. For
// example, a 40 × 40 logical size at ratio 2.0 gives an 80 × 80 device-pixel image.
QPixmap Picture(const QString& name, QSize logical_size, qreal device_pixel_ratio) {
    QPixmap pixmap(logical_size * device_pixel_ratio);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Render(name, PictureTone::normal, painter, QRectF(QPointF(), logical_size));
    return pixmap;
}

}  // namespace tobrin::shell::skin
