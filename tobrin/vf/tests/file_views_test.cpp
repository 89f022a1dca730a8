// The four views on their own, with untrusted bytes: pages that name remote and
// local resources, pictures whose headers lie.
#include "file_views.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <array>
#include <cstdint>

namespace tobrin::vf {
namespace {

// Exercises the four views on their own, fed bytes built in the tests. Helpers encode pictures
// with Qt's writers and patch PNG and JPEG headers so they claim sizes they do not hold; the PNG
// checksum is recomputed so the header is still accepted. The Views fixture writes files into a
// temporary directory and pads pictures with zeros, as in the work file. The text tests turn the
// event loop until batching ends. The page test uses a local TCP server and an inotify watch to
// see whether anything the page names is fetched or opened.
QByteArray Bytes(std::string_view text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// A picture made by Qt's own encoders.
QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return bytes;
}

// The red channel follows x and the green follows y, so each encoder is given varied content.
QImage Gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    }
    return image;
}

// Bitwise CRC-32 with the reflected polynomial, as PNG chunks use. It starts from all ones and is
// inverted at the end.
std::uint32_t Crc32(QByteArrayView bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// Writes the low `width` bytes of `value`, most significant first.
void PutBigEndian(QByteArray& bytes, qsizetype at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
}

// A PNG whose header, with a valid checksum, claims `width` × `height` pixels.
QByteArray PngClaiming(std::uint32_t width, std::uint32_t height) {
    QByteArray png = Encoded(Gradient(16, 16), "png");
    PutBigEndian(png, 16, width, 4);  // IHDR data starts after signature, length, type
    PutBigEndian(png, 20, height, 4);
    // The checksum covers the 4-byte chunk type and its 13 data bytes, 17 bytes from offset 12,
    // and is stored right after them at 29.
    PutBigEndian(png, 29, Crc32(QByteArrayView(png).sliced(12, 17)), 4);
    return png;
}

// A real JPEG whose frame header claims `side` × `side` pixels.
QByteArray JpegClaiming(std::uint16_t side) {
    QByteArray jpeg = Encoded(Gradient(16, 16), "jpg");
    // Only the first frame header is patched. The pixel data stays at 16 × 16.
    const qsizetype frame = jpeg.indexOf(QByteArray("\xFF\xC0", 2));
    EXPECT_GT(frame, 0);
    PutBigEndian(jpeg, frame + 5, side, 2);  // marker, length, precision, then height, width
    PutBigEndian(jpeg, frame + 7, side, 2);
    return jpeg;
}

// Shows `bytes` as text and waits until every line is in.
QString TextOf(TextView& view, QByteArrayView bytes) {
    // qWaitFor turns the event loop that the batch timer needs, for up to 10 s.
    view.ShowBytes(bytes);
    EXPECT_TRUE(QTest::qWaitFor([&view] { return !view.filling(); }, 10'000));
    return view.toPlainText();
}

class Views : public ::testing::Test {
  protected:
    QString Write(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // The picture view given `bytes` padded with zeros, as in the work file.
    QSize PictureOf(const QByteArray& bytes, const QString& name = QStringLiteral("p.png")) {
        // A fresh view on each call. An empty QSize means no picture was shown.
        ImageView view;
        view.ShowFile(Write(name, bytes + QByteArray(4096, '\0')));
        return view.hasPicture() ? view.pictureSize() : QSize();
    }

    QTemporaryDir dir_;
};

TEST_F(Views, TextStopsAtTheFirstZeroByte) {
    TextView view;
    EXPECT_EQ(TextOf(view, Bytes(std::string_view("abc\0def", 7))), QStringLiteral("abc"));
    EXPECT_EQ(TextOf(view, Bytes("line one\r\ncaf\xC3\xA9\n")), QString::fromUtf8("line one\ncafé\n"));
    // All zeros: the text ends at the first byte.
    EXPECT_EQ(TextOf(view, QByteArray(64, '\0')), QString());
}

TEST_F(Views, LongTextComesInBatchesWithEveryLineWhole) {
    QByteArray text;
    // Over three batches of text. One line in seven has no line break, so batch ends fall inside
    // lines.
    for (int line = 0; text.size() < 3 * TextView::kBatchCharacters; ++line)
        text += QByteArray::number(line) + (line % 7 ? " a line\r\n" : " a line without end");
    TextView view;
    // The zeros and the text after them must not show.
    view.ShowBytes(text + QByteArray(100, '\0') + "after the zero");
    // Only the first batch has been added when ShowBytes returns.
    EXPECT_TRUE(view.filling());
    EXPECT_FALSE(view.toPlainText().isEmpty());  // the first lines show at once
    EXPECT_TRUE(QTest::qWaitFor([&view] { return !view.filling(); }, 10'000));
    EXPECT_EQ(view.toPlainText(), QString::fromLatin1(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    // A new file replaces the lines of one still coming in.
    view.ShowBytes(text);
    // TextOf's ShowBytes must stop the earlier fill, so only "short" remains.
    EXPECT_EQ(TextOf(view, Bytes("short")), QStringLiteral("short"));
}

TEST_F(Views, HexRowsHaveOffsetsPairsAndAscii) {
    // 51 bytes: "abc" and 29 zeros fill rows 0 and 1, row 2 holds 16 characters, and row 3 holds
    // three.
    const QByteArray bytes = Bytes("abc") + QByteArray(29, '\0') + Bytes("0123456789ABCDEF\x7F~ ");
    EXPECT_EQ(HexView::RowText(bytes, 0),
              QStringLiteral("0x00000000  6162 6300 0000 0000 0000 0000 0000 0000  abc............."));
    EXPECT_EQ(HexView::RowText(bytes, 32),
              QStringLiteral("0x00000020  3031 3233 3435 3637 3839 4142 4344 4546  0123456789ABCDEF"));
    // A short last row keeps the ASCII column in place.
    EXPECT_EQ(HexView::RowText(bytes, 48),
              QStringLiteral("0x00000030  7f7e 20                                  .~ "));
}

TEST_F(Views, HexScrollsTheWholeWorkFileByKeyboard) {
    HexView view;
    // The fixed size gives the viewport room for more than one row.
    view.resize(600, 400);
    view.show();
    QByteArray bytes(10'485'760, '\0');
    bytes[10'485'759] = 'z';
    view.SetBytes(bytes);
    // 10,485,760 / 16 = 655,360 rows. The last row starts at 0x9ffff0.
    EXPECT_EQ(view.rowCount(), 655'360);
    EXPECT_EQ(HexView::RowText(bytes, 10'485'744).left(10), QStringLiteral("0x009ffff0"));
    const int page = view.verticalScrollBar()->pageStep();
    ASSERT_GT(page, 1);
    QTest::keyClick(&view, Qt::Key_PageDown);
    EXPECT_EQ(view.firstRowInSight(), page);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(view.firstRowInSight(), page + 1);
    QTest::keyClick(&view, Qt::Key_End);
    // End puts the last row at the bottom of the page.
    EXPECT_EQ(view.firstRowInSight() + page, 655'360);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.firstRowInSight(), 0);
}

// Watches a local file for any open or read.
class OpenWatch {
  public:
    // Non-blocking, so Touched returns at once when no event is queued.
    explicit OpenWatch(const QString& path) : fd_(inotify_init1(IN_NONBLOCK)) {
        EXPECT_GE(inotify_add_watch(fd_, QFile::encodeName(path).constData(),
                                    IN_OPEN | IN_ACCESS),
                  0);
    }
    ~OpenWatch() { ::close(fd_); }
    // Any event read means the file was opened or read since the watch began.
    bool Touched() const {
        std::array<char, 4096> events{};
        return ::read(fd_, events.data(), events.size()) > 0;
    }

  private:
    int fd_;
};

TEST_F(Views, APageRunsNoScriptAndLoadsNothingItNames) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const QString remote = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    const QString local = Write(QStringLiteral("local.png"), Encoded(Gradient(8, 8), "png"));
    const OpenWatch watch(local);
    // The page names the server and the local file through a style sheet, an import, a background,
    // a script, images, a frame and a link.
    const QByteArray page = QStringLiteral(
        "<html><head><title>t</title>"
        "<link rel=\"stylesheet\" href=\"%1/style.css\">"
        "<style>@import url(%1/imported.css); body { background: url(%1/bg.png) }</style>"
        "<script>document.write('script ran'); new Image().src = '%1/beacon';</script>"
        "</head><body onload=\"location='%1/onload'\">"
        "<h1>Hostile</h1><img src=\"%1/remote.png\" width=\"40\" height=\"40\">"
        "<img src=\"file://%2\"><img src=\"%2\"><img src=\"local.png\">"
        "<iframe src=\"%1/frame\"></iframe><a href=\"%1/link\">a link</a>"
        "</body></html>")
                                .arg(remote, local)
                                .toUtf8();
    DetailedView view;
    view.resize(600, 400);
    view.show();
    view.ShowBytes(page + QByteArray(1000, '\0'));
    view.grab();  // lays out and paints every image the page has
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.cursorRect().center());
    // Gives any connection or file read time to happen before the checks.
    QTest::qWait(100);

    EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("Hostile")));
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("script ran")));
    EXPECT_FALSE(view.refusedResources().empty());
    bool asked_remote = false;
    bool asked_local = false;
    for (const QUrl& url : view.refusedResources()) {
        // Both a server URL and one naming local.png must have been asked for and refused.
        asked_remote |= url.toString().startsWith(remote);
        asked_local |= url.toString().contains(QStringLiteral("local.png"));
    }
    EXPECT_TRUE(asked_remote);
    EXPECT_TRUE(asked_local);
    EXPECT_FALSE(server.waitForNewConnection(200));
    EXPECT_FALSE(watch.Touched());
    // The click left the source unchanged.
    EXPECT_TRUE(view.source().isEmpty());
}

TEST_F(Views, APageInItsOwnCharsetOrElseAnsi) {
    DetailedView view;
    // 0xE9 is decoded by the declared Latin-1 charset.
    view.ShowBytes(Bytes("<meta charset=\"iso-8859-1\"><p>caf\xE9</p>"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("café"));
    // No charset, so UTF-8.
    view.ShowBytes(Bytes("<p>caf\xC3\xA9</p>"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("café"));
    // A charset the converters do not know: the system's 8-bit text.
    view.ShowBytes(Bytes("<meta charset=\"x-unknown\"><p>caf\xC3\xA9</p>"));
    EXPECT_EQ(view.toPlainText(), QString::fromUtf8("café"));
}

TEST_F(Views, ALongPageIsCutAndLaidOutInPieces) {
    DetailedView view;
    // 500,000 characters in one paragraph: 500,000 / 65,536 gives 7 cuts and 8 blocks.
    const QByteArray words = QByteArray("word ").repeated(100'000);  // one paragraph
    view.ShowBytes("<p>" + words + "</p>");
    EXPECT_FALSE(view.cut());
    EXPECT_EQ(view.toPlainText().remove(QLatin1Char('\n')), QString::fromLatin1(words));
    EXPECT_EQ(view.document()->blockCount(), 500'000 / DetailedView::kMaxParagraph + 1);
    for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.length(), DetailedView::kMaxParagraph + 1);
    // The bytes past kMaxPageBytes are never parsed.
    view.ShowBytes(QByteArray("x").repeated(DetailedView::kMaxPageBytes) + " past the end");
    EXPECT_TRUE(view.cut());
    EXPECT_FALSE(view.toPlainText().contains(QStringLiteral("past")));
    view.Clear();
    EXPECT_FALSE(view.cut());
}

TEST_F(Views, PicturesOfEveryDecoderAtTheirOwnSize) {
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "png")), QSize(30, 20));
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "jpg"), QStringLiteral("p.JPG")), QSize(30, 20));
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "bmp"), QStringLiteral("p.bmp")), QSize(30, 20));
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "ico"), QStringLiteral("p.ico")), QSize(30, 20));
    // From the image formats plug-ins.
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "tif"), QStringLiteral("p.tif")), QSize(30, 20));
    EXPECT_EQ(PictureOf(Encoded(Gradient(30, 20), "webp"), QStringLiteral("p.webp")),
              QSize(30, 20));
    // Larger pictures are read scaled down.
    EXPECT_EQ(PictureOf(Encoded(Gradient(6000, 300), "jpg"), QStringLiteral("wide.jpg")),
              QSize(6000, 300).scaled(4096, 4096, Qt::KeepAspectRatio));
}

TEST_F(Views, PicturesThatLieOrThatNoDecoderTakesLeaveTheViewEmpty) {
    // 10^10 pixels exceeds the cap even though each side fits in an int.
    EXPECT_EQ(PictureOf(PngClaiming(100'000, 100'000)), QSize());
    EXPECT_EQ(PictureOf(PngClaiming(9000, 9000)), QSize());  // within 2^31 but over the cap
    EXPECT_EQ(PictureOf(JpegClaiming(65'000), QStringLiteral("huge.jpg")), QSize());
    EXPECT_EQ(PictureOf(Bytes("\xFF\xD8\xFF\xE0 not really a picture"), QStringLiteral("x.jpg")),
              QSize());
    // An empty file padded with zeros gives no picture.
    EXPECT_EQ(PictureOf(QByteArray(), QStringLiteral("x.png")), QSize());
}

TEST_F(Views, RightClickOpensNoMenuOnPicturesOrPages) {
    ImageView image;
    DetailedView page;
    page.ShowBytes(Bytes("<p>text to click</p>"));
    for (QAbstractScrollArea* view : {static_cast<QAbstractScrollArea*>(&image),
                                      static_cast<QAbstractScrollArea*>(&page)}) {
        view->resize(300, 200);
        view->show();
        QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(20, 10));
        // Lets any context menu event arrive before checking for a popup.
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << view->accessibleName().toStdString();
    }
}

}  // namespace
}  // namespace tobrin::vf
