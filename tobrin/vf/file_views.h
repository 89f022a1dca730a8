// The four views of a previewed file. Each is handed the work file's bytes (the
// picture view its path) and keeps nothing open, so the work file can be renamed
// for the next view at any time. What comes from the disk is untrusted: the page
// view loads nothing it names and the picture view bounds what it decodes.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QString>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <vector>

class QLabel;

namespace tobrin::vf {

// 8-bit text in the system's code page (the engines' one conversion).
QString AnsiText(QByteArrayView bytes);

// "Text view": the file's lines up to its first zero byte. The first lines show
// at once; the rest follow in batches between turns of the event loop, so that
// 10 MiB of text never hold the window up.
class TextView : public QPlainTextEdit {
    Q_OBJECT
  public:
    static constexpr qsizetype kBatchCharacters = 1024 * 1024;

    explicit TextView(QWidget* parent = nullptr);
    void ShowBytes(QByteArrayView bytes);
    void Clear();
    // Lines are still being added.
    bool filling() const { return batches_.isActive(); }

  private:
    void AddBatch();

    QString text_;
    qsizetype shown_ = 0;
    QTimer batches_;
};

// "Image view": the file decoded as a picture by the decoder its name or content
// calls for, at its own size up to kMaxSide pixels a side (larger pictures are
// read scaled down). A picture whose header claims more than kMaxPixels, or that
// would need more than kAllocationLimitMb to decode, or that no decoder takes,
// leaves the view empty.
class ImageView : public QScrollArea {
    Q_OBJECT
  public:
    static constexpr int kMaxSide = 4096;
    static constexpr qint64 kMaxPixels = qint64{1} << 26;  // 8192 × 8192
    static constexpr int kAllocationLimitMb = 256;

    explicit ImageView(QWidget* parent = nullptr);
    void ShowFile(const QString& path);
    void Clear();
    bool hasPicture() const;
    QSize pictureSize() const;

  private:
    QLabel* picture_ = nullptr;
};

// "Hex view": every byte, 16 to a row in pairs, a "0x" offset before and the
// printable ASCII after. Only the rows in sight are drawn, so 10 MiB scroll as
// lightly as 16 bytes.
class HexView : public QAbstractScrollArea {
    Q_OBJECT
  public:
    static constexpr int kBytesPerRow = 16;

    explicit HexView(QWidget* parent = nullptr);
    void SetBytes(QByteArray bytes);
    qint64 rowCount() const;
    int firstRowInSight() const;
    // "0x00000010  6162 6300 …  abc." for the row of `bytes` starting at `offset`.
    static QString RowText(QByteArrayView bytes, qint64 offset);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    int rowHeight() const;
    int rowsInSight() const;
    void UpdateScrollRanges();
    void DescribeRowsInSight();

    QByteArray bytes_;
};

class SealedDocument;

// "Detailed view": the bytes rendered as an HTML document. No script runs (the
// renderer has no script engine) and nothing the page names is loaded: no image,
// style sheet or link target, from the network or from a local file. The
// renderer lays a document out on the UI thread and a paragraph all at once, so a
// page is rendered from at most its first kMaxPageBytes, and a paragraph longer
// than kMaxParagraph characters is laid out in pieces of that length.
class DetailedView : public QTextBrowser {
    Q_OBJECT
  public:
    static constexpr qsizetype kMaxPageBytes = 512 * 1024;
    static constexpr int kMaxParagraph = 64 * 1024;

    explicit DetailedView(QWidget* parent = nullptr);

    // The bytes without the zeros that pad the work file, decoded by the page's
    // own charset or else as 8-bit text.
    void ShowBytes(QByteArrayView bytes);
    void Clear();
    // The page shown is cut short: the file holds more than kMaxPageBytes.
    bool cut() const { return cut_; }
    // What the page shown asked to load, each refused.
    const std::vector<QUrl>& refusedResources() const;

  private:
    SealedDocument* sealed_ = nullptr;
    bool cut_ = false;
};

}  // namespace tobrin::vf
