#include "skin/skin.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QSvgRenderer>
#include <QWidget>

#include <memory>

// The resources of a static library are registered by hand, outside any namespace.
static void RegisterSkinResources() { Q_INIT_RESOURCE(skin); }

namespace tobrin::shell::skin {
namespace {

const char* const kFamily = "DejaVu Sans";

// One parsed SVG per picture name, kept for the run (UI thread only). A name
// without a resource yields an invalid renderer, which renders nothing.
QSvgRenderer& Renderer(const QString& name) {
    static const bool registered = (RegisterSkinResources(), true);
    (void)registered;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    auto& renderer = renderers[name];
    if (!renderer) {
        renderer = std::make_shared<QSvgRenderer>(QStringLiteral(":/skin/%1.svg").arg(name));
        renderer->setAspectRatioMode(Qt::KeepAspectRatio);
    }
    return *renderer;
}

void Render(const QString& name, QPainter& painter, const QRectF& area) {
    QSvgRenderer& renderer = Renderer(name);
    if (renderer.isValid()) renderer.render(&painter, area);
}

// Draws the SVG at whatever size and scale the icon is asked for, so that icons
// stay sharp at 100% and 200%; disabled icons are drawn faded.
class SvgIconEngine : public QIconEngine {
  public:
    explicit SvgIconEngine(QString name) : name_(std::move(name)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        painter->save();
        if (mode == QIcon::Disabled) painter->setOpacity(0.4);
        Render(name_, *painter, rect);
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new SvgIconEngine(name_); }
    bool isNull() override { return !Renderer(name_).isValid(); }

  private:
    QString name_;
};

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

// Standard widgets (text boxes, lists, tables, check boxes, bars) in the skin's look.
QString StyleSheet() {
    const QString sheet = QStringLiteral(R"(
QLabel[role="muted"] { color: %2; }
QLabel[role="emphasis"] { color: %1; font-size: 12pt; font-weight: bold; }
QLabel[role="heading"] { color: %1; font-size: 16pt; font-weight: bold; }
QLabel[role="link"] { color: %3; }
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

void SetRole(QWidget& label, TextRole role) {
    static const char* const kNames[] = {"body", "muted", "emphasis", "heading", "link"};
    label.setProperty("role", kNames[static_cast<int>(role)]);
    label.style()->unpolish(&label);
    label.style()->polish(&label);
}

void Apply(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(Palette());
    app.setFont(Font(TextSize::body));
    app.setStyleSheet(StyleSheet());
}

QIcon Icon(const QString& name) { return QIcon(new SvgIconEngine(name)); }

QPixmap Picture(const QString& name, QSize logical_size, qreal device_pixel_ratio) {
    QPixmap pixmap(logical_size * device_pixel_ratio);
    pixmap.setDevicePixelRatio(device_pixel_ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    Render(name, painter, QRectF(QPointF(), logical_size));
    return pixmap;
}

QPixmap TintedPicture(const QString& name, QSize logical_size, qreal device_pixel_ratio,
                      const QColor& colour) {
    QPixmap pixmap = Picture(name, logical_size, device_pixel_ratio);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(), logical_size), colour);
    return pixmap;
}

}  // namespace tobrin::shell::skin
