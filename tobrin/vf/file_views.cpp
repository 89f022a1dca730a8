/*
 * Implements the four file views. TextView decodes the bytes before the first zero into one string
 * and appends it a batch at a time on a zero-interval timer. HexView keeps the bytes and paints
 * only the rows that the vertical scroll bar, counted in rows, puts in sight. ImageView checks the
 * claimed size before decoding and the real size after. DetailedView parses each page into a fresh
 * SealedDocument, swaps it in and deletes the previous one, so the refusal list always belongs to
 * the page shown.
 */
#include "file_views.h"

#include <QAccessible>
#include <QFontDatabase>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

#include "skin/skin.h"
#include "tobrin/platform/text.h"

namespace tobrin::vf {
namespace {

namespace skin = shell::skin;

// A menu of the toolkit's own (copy, open link) has no place on an untrusted page or picture.
void RefuseContextMenu(QAbstractScrollArea& view) {
    // Mouse events land on the viewport, so the area and its viewport are both set.
    view.setContextMenuPolicy(Qt::NoContextMenu);
    view.viewport()->setContextMenuPolicy(Qt::NoContextMenu);
}

// "abc\0def" gives "abc"; bytes with no zero are returned whole.
QByteArrayView UpToFirstZero(QByteArrayView bytes) {
    const qsizetype zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.first(zero);
}

// Only zeros at the end are dropped, so "ab\0c\0\0" gives "ab\0c". All zeros give an empty view.
QByteArrayView WithoutTrailingZeros(QByteArrayView bytes) {
    qsizetype end = bytes.size();
    while (end > 0 && bytes[end - 1] == '\0') --end;
    return bytes.first(end);
}

// Indexed by a nibble from 0 to 15.
constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace

QString AnsiText(QByteArrayView bytes) {
    return QString::fromStdU16String(platform::ansi_to_utf16(
        std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size()))));
}

TextView::TextView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("Memo_VF_TXT"));
    setAccessibleName(QStringLiteral("Text view"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);
    batches_.setSingleShot(true);
    batches_.setInterval(0);
    connect(&batches_, &QTimer::timeout, this, &TextView::AddBatch);
}

// Clear stops the batches of an earlier file first, so that file's text never mixes with this one.
// The first batch is added before returning.
void TextView::ShowBytes(QByteArrayView bytes) {
    Clear();
    text_ = AnsiText(UpToFirstZero(bytes));
    // Added in batches, a line break split between two would count twice.
    text_.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    AddBatch();
}

void TextView::Clear() {
    batches_.stop();
    text_.clear();
    shown_ = 0;
    clear();
}

// Appends up to kBatchCharacters at the document's end and restarts the timer while text remains,
// so 2.5 Mi characters take batches of 1 Mi, 1 Mi and 0.5 Mi. Empty text gives a length of 0 and
// stops at once.
void TextView::AddBatch() {
    const qsizetype length = std::min(kBatchCharacters, text_.size() - shown_);
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    end.insertText(text_.sliced(shown_, length));
    shown_ += length;
    if (shown_ < text_.size()) {
        batches_.start();
    } else {
        batches_.stop();
        text_.clear();
    }
}

// The label is not resized to the area, so a picture larger than the viewport scrolls.
ImageView::ImageView(QWidget* parent) : QScrollArea(parent) {
    setAccessibleName(QStringLiteral("Image view"));
    setFocusPolicy(Qt::StrongFocus);
    setAlignment(Qt::AlignCenter);
    setBackgroundRole(QPalette::Base);
    picture_ = new QLabel;
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setContextMenuPolicy(Qt::NoContextMenu);
    setWidget(picture_);
    RefuseContextMenu(*this);
    Clear();
}

void ImageView::Clear() {
    picture_->clear();
    picture_->setAccessibleName(QStringLiteral("No picture"));
    picture_->adjustSize();
}

bool ImageView::hasPicture() const {
    return !picture_->pixmap().isNull();
}

QSize ImageView::pictureSize() const {
    return picture_->pixmap().size();
}

// Clear comes first, so each early return leaves the view empty. For example, a claimed 6000 × 300
// passes the pixel cap, but its width exceeds kMaxSide, so it is read scaled to 4096 × 204.
void ImageView::ShowFile(const QString& path) {
    Clear();
    QImageReader reader(path);
    reader.setAllocationLimit(kAllocationLimitMb);
    reader.setAutoTransform(true);
    // The header's size, read before any pixel: a crafted one is refused here.
    const QSize claimed = reader.size();
    if (claimed.isValid()) {
        // The product is computed in 64 bits: 100,000 × 100,000 is 10^10 and is refused, and so is
        // 9000 × 9000 = 81,000,000, which exceeds 67,108,864.
        if (qint64{claimed.width()} * claimed.height() > kMaxPixels) return;
        if (claimed.width() > kMaxSide || claimed.height() > kMaxSide)
            reader.setScaledSize(claimed.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // A failed read, or one over the allocation limit, gives a null image.
    if (image.isNull()) return;
    // Decoders that cannot tell their size up front are bounded by the allocation limit.
    if (image.width() > kMaxSide || image.height() > kMaxSide)
        image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    picture_->setPixmap(QPixmap::fromImage(image));
    picture_->setAccessibleName(
        QStringLiteral("Picture, %1 by %2 pixels").arg(image.width()).arg(image.height()));
    picture_->adjustSize();
}

// The vertical bar's value counts rows, and each change rewrites the accessible description.
HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
    setAccessibleName(QStringLiteral("Hex view"));
    setFocusPolicy(Qt::StrongFocus);
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    viewport()->setBackgroundRole(QPalette::Base);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { DescribeRowsInSight(); });
}

// The scroll bars go back to the top left before the ranges are set for the new row count.
void HexView::SetBytes(QByteArray bytes) {
    bytes_ = std::move(bytes);
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    UpdateScrollRanges();
    DescribeRowsInSight();
    viewport()->update();
}

// Rounds up: 33 bytes give 3 rows, and 0 bytes give 0.
qint64 HexView::rowCount() const {
    return (bytes_.size() + kBytesPerRow - 1) / kBytesPerRow;
}

int HexView::firstRowInSight() const {
    return verticalScrollBar()->value();
}

// A row with 3 bytes gives the offset, then "6162 63" followed by blanks for the 13 missing bytes,
// then the ASCII. The padding keeps the ASCII column in place. An empty view at offset 0 gives an
// empty row.
QString HexView::RowText(QByteArrayView bytes, qint64 offset) {
    const QByteArrayView row = bytes.sliced(offset, std::min<qint64>(kBytesPerRow, bytes.size() - offset));
    QString text = QStringLiteral("0x%1  ").arg(offset, 8, 16, QLatin1Char('0'));
    for (int i = 0; i < kBytesPerRow; ++i) {
        if (i < row.size()) {
            const auto byte = static_cast<unsigned char>(row[i]);
            text += QLatin1Char(kHexDigits[byte >> 4]);
            text += QLatin1Char(kHexDigits[byte & 0xF]);
        } else {
            text += QStringLiteral("  ");
        }
        if (i % 2 == 1) text += QLatin1Char(' ');
    }
    text += QLatin1Char(' ');
    // Control bytes, 0x7F and bytes above it show as '.'. On signed chars the latter are negative
    // and fail the first test.
    for (const char c : row) text += QLatin1Char(c >= 0x20 && c < 0x7F ? c : '.');
    return text;
}

int HexView::rowHeight() const {
    return fontMetrics().lineSpacing();
}

// At least one row, so a viewport shorter than a line still pages.
int HexView::rowsInSight() const {
    return std::max(1, viewport()->height() / rowHeight());
}

// The range ends where the last page reaches the last row: 655,360 rows with 20 in sight give a
// maximum of 655,340. The width is an empty row's text plus kBytesPerRow + 2 characters.
void HexView::UpdateScrollRanges() {
    const int page = rowsInSight();
    verticalScrollBar()->setRange(0, static_cast<int>(std::max<qint64>(0, rowCount() - page)));
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(1);
    const int width = fontMetrics().horizontalAdvance(RowText(QByteArrayView("", 0), 0)) +
                      fontMetrics().horizontalAdvance(QString(kBytesPerRow + 2, QLatin1Char('0')));
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

// A screen reader reads the rows in sight as the view's description.
void HexView::DescribeRowsInSight() {
    // When no assistive technology is active, nothing is built.
    if (!QAccessible::isActive()) return;
    QStringList rows;
    const qint64 first = firstRowInSight();
    for (qint64 row = first; row < std::min(rowCount(), first + rowsInSight()); ++row)
        rows << RowText(bytes_, row * kBytesPerRow);
    setAccessibleDescription(rows.join(QLatin1Char('\n')));
}

// One row more than fits is drawn, so a partly visible bottom row is filled. Each baseline is the
// row's distance from the first row plus the ascent.
void HexView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    const int height = rowHeight();
    const int ascent = fontMetrics().ascent();
    const int left = skin::kSpacing - horizontalScrollBar()->value();
    const qint64 first = firstRowInSight();
    const qint64 end = std::min(rowCount(), first + rowsInSight() + 1);
    for (qint64 row = first; row < end; ++row) {
        const int y = static_cast<int>(row - first) * height + ascent;
        painter.drawText(left, y, RowText(bytes_, row * kBytesPerRow));
    }
}

// The page step and the ranges depend on the viewport size.
void HexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollRanges();
}

// Page Down, the arrows and other keys go to the base class, which moves the scroll bars.
void HexView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Home || event->key() == Qt::Key_End) {
        verticalScrollBar()->triggerAction(event->key() == Qt::Key_Home
                                               ? QAbstractSlider::SliderToMinimum
                                               : QAbstractSlider::SliderToMaximum);
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// The one place every resource of the page would be loaded from: it loads none.
// It answers with a blank of the kind asked for, since given nothing the base
// class, and the image handler after it, would read a local file of that name.
class SealedDocument : public QTextDocument {
  public:
    using QTextDocument::QTextDocument;
    // Every URL asked for, in order, kept for refusedResources.
    std::vector<QUrl> refused;

  protected:
    QVariant loadResource(int type, const QUrl& name) override {
        refused.push_back(name);
        if (type != QTextDocument::ImageResource) return QByteArray();
        QImage blank(1, 1, QImage::Format_ARGB32);
        blank.fill(Qt::transparent);
        return blank;
    }
};

namespace {

// With no byte order mark or charset, encodingForHtml gives UTF-8. Only a charset it cannot
// convert leaves no encoding, and then the bytes are read as 8-bit text.
QString PageText(QByteArrayView page) {
    const auto encoding = QStringConverter::encodingForHtml(page);
    if (!encoding) return AnsiText(page);
    QStringDecoder decoder(*encoding);
    return decoder.decode(page);
}

// Breaks paragraphs longer than `limit` characters into pieces of that length.
void SplitLongParagraphs(QTextDocument& page, int limit) {
    for (QTextBlock block = page.begin(); block.isValid(); block = block.next()) {
        if (block.length() <= limit) continue;
        QTextCursor cursor(block);
        cursor.setPosition(block.position() + limit);
        cursor.insertBlock();
    }
}

}  // namespace

// The view owns its documents as their parent. Links are neither followed nor opened outside.
DetailedView::DetailedView(QWidget* parent) : QTextBrowser(parent) {
    setAccessibleName(QStringLiteral("Detailed view"));
    sealed_ = new SealedDocument(this);
    setDocument(sealed_);
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    RefuseContextMenu(*this);
}

// The page is parsed into a document of its own and split before the view lays it out.
void DetailedView::ShowBytes(QByteArrayView bytes) {
    // The padding is dropped before measuring, so it neither counts toward kMaxPageBytes nor
    // reaches the parser.
    const QByteArrayView page = WithoutTrailingZeros(bytes);
    cut_ = page.size() > kMaxPageBytes;
    auto* parsed = new SealedDocument(this);
    parsed->setUndoRedoEnabled(false);
    parsed->setDefaultFont(font());
    parsed->setHtml(PageText(page.first(std::min(page.size(), kMaxPageBytes))));
    SplitLongParagraphs(*parsed, kMaxParagraph);
    // The new document is shown before the old one is deleted, and sealed_ follows it.
    setDocument(parsed);
    delete std::exchange(sealed_, parsed);
}

// The document is kept and emptied, along with its refused list.
void DetailedView::Clear() {
    cut_ = false;
    sealed_->refused.clear();
    clear();
}

const std::vector<QUrl>& DetailedView::refusedResources() const {
    return sealed_->refused;
}

}  // namespace tobrin::vf
