// The preview pane alone: what is shown for each kind of file read through the
// engine, and what a failed or partial read says.

#include <QBuffer>
#include <QImage>

#include "gui/PreviewPane.h"
#include "GuiTestSupport.h"

using namespace tarnwell;
using namespace tarnwell::test;

namespace {
// Encodes a solid-colour picture of the given size as JPEG bytes in memory, so the photo's content
// is a real decodable image whose 2:1 shape the scaling checks can rely on.
QByteArray Jpeg(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

// A fresh fake card for each test: four files under one folder, each with content chosen for one
// kind of preview, scanned in Standard mode before any preview is taken from it.
struct Card {
    FakeParser parser{ParserLinks{}};
    RowId photo, text, binary, broken;
    Card() {
        RowId dcim = parser.Add(0, "DCIM", true);
        // The trailing true is what makes the caption say "deleted" for this photo; the text file,
        // added without it, must not say so.
        photo = parser.Add(dcim, "IMG_0001.JPG", false, Jpeg(400, 200).toStdString(), true);
        text = parser.Add(dcim, "notes.txt", false, "Grüße aus Köln\nzweite Zeile\n");
        // Five leading bytes then 5000 'z', 5005 bytes in all: more than the 4096 the hex view
        // shows, and with a zero byte among them.
        binary = parser.Add(dcim, "data.bin", false, std::string("\x00\x01\x02\x03\xFF", 5) + std::string(5000, 'z'));
        // Four leading bytes and 300 filler bytes: the read types it as an image, yet Qt cannot
        // decode it, which drives the hex fallback.
        broken = parser.Add(dcim, "IMG_0002.JPG", false, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, '\x07'));
        parser.Scan(RecoveryMode::Standard);
    }
};
}  // namespace

class PreviewPaneTest : public QObject {
    Q_OBJECT

    struct Pane {
        PreviewPane pane;
        // Sizes, shows and waits for exposure so the labels have real geometry before any scaled
        // pixmap is measured.
        Pane() {
            pane.resize(300, 300);
            pane.show();
            QVERIFY(QTest::qWaitForWindowExposed(&pane));
        }
    };

private slots:
    void APictureIsShownScaledToFitKeepingItsShape() {
        Card card;
        Pane p;
        p.pane.Show("IMG_0001.JPG", PreviewOf(card.parser, card.photo));
        QCOMPARE(p.pane.Current(), p.pane.Picture());
        QVERIFY(Find<QLabel>(&p.pane, "previewPicture"));
        const QPixmap shown = p.pane.Picture()->pixmap();
        QVERIFY(!shown.isNull());
        QVERIFY(shown.width() <= p.pane.Picture()->width());
        // The source is 400 by 200, so any scaling that keeps the shape gives a width exactly
        // twice the height; a 300-pixel pane must shrink it.
        QCOMPARE(shown.width(), 2 * shown.height());
        QVERIFY(Find<QLabel>(&p.pane, "previewCaption")->text().contains("IMG_0001.JPG"));
        QVERIFY(p.pane.Caption()->text().contains("deleted"));
        QVERIFY(!p.pane.Message()->isVisible());
        // A larger pane shows it larger, still whole.
        p.pane.resize(500, 500);
        // Polled, since the rescale follows the resize through the event loop rather than at once.
        QTRY_VERIFY(p.pane.Picture()->pixmap().width() > shown.width());
        QCOMPARE(p.pane.Picture()->pixmap().width(), 2 * p.pane.Picture()->pixmap().height());
    }

    void TextIsShownAsText() {
        Card card;
        Pane p;
        p.pane.Show("notes.txt", PreviewOf(card.parser, card.text));
        QCOMPARE(p.pane.Current(), p.pane.Text());
        // Compared through fromUtf8, so the umlauts match only when the pane decodes the bytes as
        // UTF-8.
        QCOMPARE(Find<QPlainTextEdit>(&p.pane, "previewText")->toPlainText(),
                 QString::fromUtf8("Grüße aus Köln\nzweite Zeile\n"));
        QVERIFY(p.pane.Text()->isReadOnly());
        QVERIFY(!p.pane.Caption()->text().contains("deleted"));
    }

    void AnythingElseIsShownAsHexOfItsFirstBytes() {
        Card card;
        Pane p;
        p.pane.Show("data.bin", PreviewOf(card.parser, card.binary));
        QCOMPARE(p.pane.Current(), p.pane.Hex());
        const QString hex = Find<QPlainTextEdit>(&p.pane, "previewHex")->toPlainText();
        // Each line is an eight-digit offset, two spaces, then the bytes in lowercase hex; the
        // sixth byte is 'z', 0x7a.
        QVERIFY(hex.startsWith("00000000  00 01 02 03 ff 7a"));
        // 4096 bytes at 16 per line is 256 lines, each ending in a newline; the other 909 of the
        // 5005 bytes are not shown.
        QCOMPARE(hex.count('\n'), 4096 / 16);
        // Either the requested font or the one actually matched must be fixed-pitch, so the hex
        // columns line up.
        QVERIFY(p.pane.Hex()->font().fixedPitch() || QFontInfo(p.pane.Hex()->font()).fixedPitch());
    }

    void APictureQtCannotDecodeFallsBackToHexAndSaysSo() {
        Card card;
        Pane p;
        FilePreview preview = PreviewOf(card.parser, card.broken);
        // The read itself still calls it an image; only the pane's own decoding fails.
        QCOMPARE(preview.kind, PreviewKind::Image);
        p.pane.Show("IMG_0002.JPG", preview);
        QCOMPARE(p.pane.Current(), p.pane.Hex());
        QVERIFY(p.pane.Hex()->toPlainText().startsWith("00000000  ff d8 ff e0"));
        QVERIFY(p.pane.Message()->isVisible());
        QVERIFY(p.pane.Message()->text().contains("This picture could not be decoded"));
    }

    void AFailedOrPartialReadIsSaid() {
        Pane p;
        // Default-built apart from status, problem and deleted: no bytes and no kind are given.
        FilePreview failed;
        failed.status = ExtractStatus::Failed;
        failed.problem = "its block map was cleared when it was deleted";
        failed.deleted = true;
        p.pane.Show("lost.jpg", failed);
        // The message is a fixed prefix followed by the problem text as given.
        QCOMPARE(p.pane.Message()->text(), QString("This file cannot be read: its block map was cleared when it was deleted"));
        QVERIFY(p.pane.Caption()->text().contains("unreadable"));
        // Neither hex nor picture is left showing for a failed read.
        QVERIFY(p.pane.Current() != p.pane.Hex() && p.pane.Current() != p.pane.Picture());

        FilePreview partial;
        partial.kind = PreviewKind::Text;
        partial.bytes = {'h', 'a', 'l', 'f'};
        // The size claims 8 bytes while only 4 were read; the text shown is exactly the four read.
        partial.size = 8;
        partial.status = ExtractStatus::Partial;
        p.pane.Show("cut.txt", partial);
        QVERIFY(p.pane.Caption()->text().contains("partly unreadable"));
        QVERIFY(p.pane.Message()->text().startsWith("Part of this file could not be read"));
        QCOMPARE(p.pane.Text()->toPlainText(), QString("half"));

        // Clear empties caption and text and hides the message, ready for the next file.
        p.pane.Clear();
        QVERIFY(p.pane.Caption()->text().isEmpty());
        QVERIFY(!p.pane.Message()->isVisible());
        QVERIFY(p.pane.Text()->toPlainText().isEmpty());
    }
};

TARNWELL_QTEST_MAIN(PreviewPaneTest)
#include "PreviewPaneTest.moc"
