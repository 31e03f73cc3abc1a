// The results page over a FakeParser: the scan on a worker with its texts,
// the lazy tree with red deleted rows, the detail list, one selection shared
// by the tree, the list and the search hits, saving it with the end page that
// follows, search, Stop, Pause, refusals.

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QProgressBar>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QUrl>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "gui/DriveSelectionPage.h"
#include "gui/SaveEndPage.h"
#include "gui/ScanResultsPage.h"
#include "core/DisplayText.h"
#include "GuiTestSupport.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;
namespace fs = std::filesystem;

namespace {
// The status and message after a completed scan. kStopped is the text for a stopped scan. The Stop
// test checks that the first is never shown for partial results.
const char* const kDone = "The scan is done. Tick the files you want and press Save.";
const char* const kStopped =
    "The scan was stopped before the end. Only what was found until then is listed; tick what you want and press Save.";

// Output is thrown away. The result is system()'s raw status, and callers only compare it with
// zero.
int Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A mount made for one test, undone at its end whatever happens.
struct Mount {
    // The mount point. The destructor unmounts it only when ok, then detaches loop when one is
    // set, in that order.
    fs::path point;
    std::string loop;  // the loop device behind it, when there is one
    bool ok = false;
    ~Mount() {
        if (ok) Shell("umount '" + point.string() + "'");
        if (!loop.empty()) Shell("losetup -d '" + loop + "'");
    }
};

// The first message that starts with prefix, or empty.
std::string StartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    // rfind with position 0 can only match at the start, so this is a prefix test; the first
    // matching message wins.
    for (const auto& t : texts)
        if (t.rfind(prefix, 0) == 0) return t;
    return {};
}

// Paths come relative to root, with "/" after folders, and sorted, so a comparison does not depend
// on the order the directory walk yields.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root))
        files.push_back(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
    std::sort(files.begin(), files.end());
    return files;
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A photo of the overwritten card's truth file: what was done to it.
struct CardPhoto {
    QString leaf;
    QString verdict;  // "live", "intact", "overwritten", "damaged"
    std::uint64_t overwritten = 0;
    std::uint64_t zeroedFrom = 0;
};
// Lines starting with '#' and blank lines are skipped. Each other line is split on tabs: field 0
// is a path whose last part is kept, field 3 is the verdict and field 4 the overwritten bytes.
// Field 5 is where the zeros start, with "-" read as 0.
std::vector<CardPhoto> CardTruth(const std::string& image) {
    std::vector<CardPhoto> photos;
    for (const std::string& line : Lines(ReadImageFile(image + ".truth"))) {
        if (line.empty() || line[0] == '#') continue;
        const QStringList f = QString::fromStdString(line).split('\t');
        photos.push_back({f[0].section('/', -1), f[3], f[4].toULongLong(), f[5] == "-" ? 0 : f[5].toULongLong()});
    }
    return photos;
}
// A deleted FAT entry has lost its first letter: names are compared without it.
QString Unlettered(const QString& path) { return path.section(QRegularExpression("[/\\\\]"), -1).mid(1); }
// A live file has no verdict word; any other verdict is capitalised, so "overwritten" becomes
// "Overwritten".
QString VerdictWordOf(const QString& truth) { return truth == "live" ? QString() : truth.left(1).toUpper() + truth.mid(1); }
}  // namespace

class ResultsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiHarness> h;
    // Set by Open; cleared in cleanup before the harness goes.
    ScanResultsPage* page = nullptr;
    // Checks the tree's model for consistency while the test runs. It is reset before the harness,
    // so it never outlives the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester;

    // Opens the results page for a volume of this name and waits for the scan when asked.
    void Open(const std::string& fileSystem = "FAT32", bool wait = true, bool modelTester = true,
              const std::function<void(ScanSession&)>& prepare = {}) {
        // Each Open starts from a fresh 4 KiB zeroed reader and a new volume entry, so nothing
        // from an earlier Open carries over.
        h->app->session.reader = std::make_unique<MemoryReader>(std::vector<std::uint8_t>(4096));
        h->app->session.selectedVolume = {};
        h->app->session.selectedVolume.fileSystem = fileSystem;
        h->app->session.selectedVolume.location = "1";
        h->app->session.selectedVolume.sizeText = "1  MB";
        h->app->session.recoveryMode = RecoveryMode::Standard;
        // prepare runs after the defaults, so it can replace the reader or add a device path and
        // sector count.
        if (prepare) prepare(h->app->session);
        auto* drivePage = h->app->Page(PageKind::DriveSelection);
        page = new ScanResultsPage(*h->app);
        // The model tester opens folders itself, so a test of what stays unloaded goes without it.
        if (modelTester)
            tester = std::make_unique<QAbstractItemModelTester>(page->Tree()->Model(),
                                                                QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The spy exists before Open, so a scan that ends inside Open is caught by count() > 0
        // instead of being waited for.
        QSignalSpy finished(page, &ScanResultsPage::scanFinished);
        h->app->Open(drivePage, page);
        if (wait) QVERIFY(finished.count() > 0 || finished.wait(10000));
    }

    // Matches path[0] against the root's text, then walks one name per level. EnsureChildren loads
    // a folder's rows before they are searched. Null comes back if the root or any name does not
    // match; with two children of one name, the last wins.
    TreeItem Item(const QStringList& path) {
        CheckTree* tree = page->Tree();
        TreeItem item = tree->GetRootItem();
        if (!item || tree->GetItemText(item) != path.front()) return nullptr;
        for (int i = 1; i < path.size(); ++i) {
            tree->EnsureChildren(item);
            TreeItem next = nullptr;
            for (TreeItem c : tree->Children(item))
                if (tree->GetItemText(c) == path[i]) next = c;
            if (!next) return nullptr;
            item = next;
        }
        return item;
    }

    QStringList Column(int column) const {
        QStringList out;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) out << page->List()->topLevelItem(i)->text(column);
        return out;
    }

    // Waits up to 10 s for a workFinished emitted after the call.
    void WaitForWork() {
        QSignalSpy done(page, &ScanResultsPage::workFinished);
        QVERIFY(done.wait(10000));
    }

    QString Status() const { return Find<QLabel>(page, "status")->text(); }

    // The end page a save opened, once it is shown.
    // Null, with the test marked failed, when none came.
    SaveEndPage* EndPage() {
        SaveEndPage* end = nullptr;
        // Polls every 10 ms for up to 500 tries, about five seconds, because the end page can
        // appear after the work signal.
        for (int i = 0; i < 500 && !(end = qobject_cast<SaveEndPage*>(h->app->Current())); ++i) QTest::qWait(10);
        // QVERIFY returns with no value, which a function returning a pointer cannot do, so
        // qVerify is called directly. It marks the failure and still returns null.
        QTest::qVerify(end != nullptr, "EndPage()", "the save ends on its end page", __FILE__, __LINE__);
        return end;
    }
    QString EndText(const char* name) {
        SaveEndPage* end = EndPage();
        // Gives a fixed text instead of touching a null page, so the QCOMPARE that follows fails
        // with a readable value.
        return end ? Find<QLabel>(end, name)->text() : QString("(no end page)");
    }
    // The end page's rows of files that did not come out whole: path, what, why.
    QStringList EndProblems() {
        // Each row is written "path | what | why" from the first three columns, for comparing with
        // one string.
        QStringList rows;
        SaveEndPage* end = EndPage();
        if (!end) return {"(no end page)"};
        auto* list = Find<QTreeWidget>(end, "endProblems");
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            rows << list->topLevelItem(i)->text(0) + " | " + list->topLevelItem(i)->text(1) + " | " +
                        list->topLevelItem(i)->text(2);
        return rows;
    }
    // The FAT32 card where new files took clusters of some deleted photos and
    // one was zeroed from its middle on, scanned by the real parser.
    bool OpenOverwrittenCard() {
        // False when the card image is missing; callers then skip.
        const std::string card = ImagePath("fat32-overwritten");
        if (card.empty()) return false;
        h->app->parserMaker = {};
        Open("FAT32", true, true, [&](ScanSession& session) {
            auto reader = std::make_unique<FileReader>();
            QVERIFY(reader->Open(card));
            session.reader = std::move(reader);
            session.devicePath = card;
            session.selectedVolume.sectorCount = fs::file_size(card) / 512;
        });
        // True only for a scan that ran to its end; a stopped or refused scan skips the verdict
        // tests.
        return page->Job().Outcome() == ScanOutcome::Completed;
    }
    // The list's row of a photo, found by its name less the first letter.
    QTreeWidgetItem* RowOf(const CardPhoto& photo) const {
        // Compares without the first letter on both sides, since a deleted FAT entry has lost it.
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
            if (Unlettered(page->List()->topLevelItem(i)->text(0)) == photo.leaf.mid(1)) return page->List()->topLevelItem(i);
        return nullptr;
    }

    void ClickSave() {
        // A disabled Save ignores the click, so the test fails here instead of later, waiting for
        // work that never starts.
        QVERIFY(Find<QPushButton>(page, "save")->isEnabled());
        QTest::mouseClick(Find<QPushButton>(page, "save"), Qt::LeftButton);
    }

private slots:
    // Every test gets its own harness, and so its own app, session and fake answers.
    void init() { h = std::make_unique<GuiHarness>(); }
    // The tester goes first because it watches the harness's model; page is cleared so no test
    // reaches the old pointer.
    void cleanup() {
        tester.reset();
        page = nullptr;
        h.reset();
    }

    void TheScanEndsWithItsTextsAndTheTopLevel() {
        // Without the model tester, which would load folders itself, the check below can see DCIM
        // still unloaded.
        Open("FAT32", true, false);
        QCOMPARE(h->Count(kDone), 1);
        QCOMPARE(Status(), QString(kDone));
        QVERIFY(page->BackButton()->isEnabled());
        for (const char* name : {"progress", "pause", "resume", "stop"}) QVERIFY2(Find<QWidget>(page, name)->isHidden(), name);
        QVERIFY(page->NextButton()->isHidden());
        TreeItem root = page->Tree()->GetRootItem();
        QCOMPARE(page->Tree()->GetItemText(root), QString("ROOT"));
        QStringList top;
        for (TreeItem c : page->Tree()->Children(root)) top << page->Tree()->GetItemText(c);
        QCOMPARE(top, QStringList({"DCIM", "notes.txt", "logo.PNG", "LOST"}));
        // Deeper levels wait until a folder is opened.
        TreeItem dcim = page->Tree()->Children(root).front();
        // hasChildren says yes while rowCount is 0: DCIM's rows exist but are not yet loaded.
        // LOST, which has nothing, says no.
        QVERIFY(page->Tree()->Model()->hasChildren(page->Tree()->IndexOf(dcim)));
        QCOMPARE(page->Tree()->Model()->rowCount(page->Tree()->IndexOf(dcim)), 0);
        TreeItem lost = page->Tree()->Children(root).back();
        QVERIFY(!page->Tree()->Model()->hasChildren(page->Tree()->IndexOf(lost)));
        QStringList headers;
        for (int c = 0; c < page->List()->columnCount(); ++c) headers << page->List()->headerItem()->text(c);
        QCOMPARE(headers, QStringList({"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size",
                                       "Attribute", "Verdict"}));
        QCOMPARE(Find<QLabel>(page, "searchHint")->text(),
                 QString("Part of a name, or a pattern such as *.jpg; \"|\" between patterns finds several: *.jpg|*.png"));
    }

    void DeletedRowsAreRedAndAFolderClickListsItsFiles() {
        Open();
        TreeItem canon = Item({"ROOT", "DCIM", "100CANON"});
        QVERIFY(canon);
        // Scrolling to 100CANON loads and shows its rows, so their colour can be read from the
        // model.
        page->Tree()->scrollTo(page->Tree()->IndexOf(canon));
        TreeItem deleted = Item({"ROOT", "DCIM", "100CANON", "IMG_0002.JPG"});
        QCOMPARE(page->Tree()->IndexOf(deleted).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
        QVERIFY(!page->Tree()->IndexOf(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"}))
                     .data(Qt::ForegroundRole)
                     .isValid());
        // The list then holds the folder's files; their sizes, 8 + 8 + 5, are the 21 B counted in
        // the save test.
        emit page->Tree()->labelClicked(canon);
        QCOMPARE(Column(0), QStringList({"IMG_0001.JPG", "IMG_0002.JPG", "dcim.jpg"}));
        QCOMPARE(Column(4), QStringList({"8 Bytes", "8 Bytes", "5 Bytes"}));
        QCOMPARE(page->List()->topLevelItem(1)->foreground(0).color(), QColor(255, 0, 0));
        // A folder of folders lists no files; clicking twice inserts its children once.
        TreeItem dcim = Item({"ROOT", "DCIM"});
        emit page->Tree()->labelClicked(dcim);
        emit page->Tree()->labelClicked(dcim);
        QVERIFY(Column(0).isEmpty());
        // The second click must not add 100CANON and EMPTY again, so DCIM still has two children.
        QCOMPARE(page->Tree()->Children(dcim).size(), size_t(2));
        // Filling the list leaves the tree's ticks alone; a click on a row's box ticks the tree item.
        page->Tree()->SetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"}), true);
        emit page->Tree()->labelClicked(canon);
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"})));
        page->Tree()->SetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"}), false);
        page->List()->topLevelItem(2)->setCheckState(0, Qt::Checked);
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "dcim.jpg"})));
        // The tests read StateImage as 1 for unticked, 2 for ticked and 3 for partly ticked: one
        // of 100CANON's three files is ticked here.
        QCOMPARE(page->Tree()->StateImage(canon), 3);
    }

    void ATickedFolderIsSavedAfterAskingWithTheCountAndTheEndPageSaysSo() {
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        page->Tree()->SetCheck(Item({"ROOT", "DCIM"}), true);
        // The three files of DCIM's subfolders are counted although 100CANON was never opened: 8 +
        // 8 + 5 = 21 B.
        QCOMPARE(Find<QLabel>(page, "selectionText")->text(), QString("3 files, 21 B selected"));
        ClickSave();
        WaitForWork();
        QCOMPARE(h->answers.asked.size(), std::size_t(1));
        // The question is asked once before writing, with the file count in it.
        QVERIFY(h->Asked("3 files will be saved. Do you want to continue?"));
        QCOMPARE(FilesBelow(out.path()),
                 (std::vector<std::string>{"DCIM/", "DCIM/100CANON/", "DCIM/100CANON/IMG_0001.JPG",
                                           "DCIM/100CANON/IMG_0002.JPG", "DCIM/100CANON/dcim.jpg", "DCIM/EMPTY/"}));
        QCOMPARE(Read(out / "DCIM/100CANON/IMG_0001.JPG"), std::string("jpeg one"));
        // No message box: the end page says it, with the counts and the folder.
        QCOMPARE(h->Count("work done"), 0);
        QCOMPARE(EndText("endHeadline"), QString("All 3 files were saved whole."));
        QCOMPARE(EndText("endWhole"), QString("3"));
        QCOMPARE(EndText("endFailed"), QString("0"));
        QVERIFY(EndPage() && Find<QLabel>(EndPage(), "endStopped")->isHidden());
        // The deleted IMG_0002.JPG holds no JPEG: written whole, yet listed with its verdict.
        QCOMPARE(EndProblems().join("\n"), QString("DCIM/100CANON/IMG_0002.JPG | saved | Its JPEG structure breaks at byte 0."));
        QCOMPARE(EndText("endVerdicts"), QString("Verdicts: 2 intact, 1 damaged"));
        QCOMPARE(Status(), QString("All 3 files were saved whole."));
        QVERIFY(EndPage());
        QTest::mouseClick(Find<QPushButton>(EndPage(), "openFolder"), Qt::LeftButton);
        QCOMPARE(h->urls.last(), QUrl::fromLocalFile(QString::fromStdString(out.path().string())).toString());
        // The report is the one `recover --report` writes.
        const fs::path report = h->dir / "report.json";
        // The hook stands in for the save dialog and names the report file.
        h->app->chooseReportFile = [&] { return QString::fromStdString(report.string()); };
        QTest::mouseClick(Find<QPushButton>(EndPage(), "saveReport"), Qt::LeftButton);
        const std::string json = Read(report);
        QVERIFY2(json.find("\"DCIM/100CANON/IMG_0001.JPG\"") != std::string::npos, json.c_str());
        QVERIFY(json.find("\"sha256\"") != std::string::npos);
        // Back leads to the files, still ticked.
        QVERIFY(EndPage());
        QTest::mouseClick(EndPage()->BackButton(), Qt::LeftButton);
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page));
        // Back returns to the same page object, with its ticks kept.
        QCOMPARE(page->Tree()->StateImage(Item({"ROOT", "DCIM"})), 2);
    }

    // The tree, the folder's list and the search hits are one selection:
    // whatever is ticked in one shows ticked in the others, and Save writes
    // exactly that.
    void TreeListAndHitsShowOneSelection() {
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        auto* save = Find<QPushButton>(page, "save");
        QVERIFY2(!save->isEnabled(), "nothing is ticked yet");
        // Ticking ROOT ticks the list of the folder shown.
        TreeItem canon = Item({"ROOT", "DCIM", "100CANON"});
        emit page->Tree()->labelClicked(canon);
        page->Tree()->SetCheck(page->Tree()->GetRootItem(), true);
        // Ticking the root ticks every row of the listed folder, and the list header shows all
        // ticked (2).
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) QVERIFY(page->List()->RowChecked(i));
        QCOMPARE(page->List()->Header()->Image(), 2);
        QVERIFY(save->isEnabled());
        // Unticking a row of the list unticks it in the tree, and its folders are partly ticked.
        page->List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        // Unticking one row makes its folder and the root partly ticked (3), and the header partly
        // ticked (1).
        QCOMPARE(page->Tree()->StateImage(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"})), 1);
        QCOMPARE(page->Tree()->StateImage(canon), 3);
        QCOMPARE(page->Tree()->StateImage(page->Tree()->GetRootItem()), 3);
        QCOMPARE(page->List()->Header()->Image(), 1);
        QTest::mouseClick(Find<QPushButton>(page, "selectNone"), Qt::LeftButton);
        QVERIFY(!save->isEnabled());
        QCOMPARE(page->Tree()->StateImage(page->Tree()->GetRootItem()), 1);

        // A search, two hits ticked: the tree shows them, and Save writes those two only.
        Find<QLineEdit>(page, "searchPattern")->setText("0002|notes");
        QTest::mouseClick(Find<QPushButton>(page, "search"), Qt::LeftButton);
        WaitForWork();
        QCoreApplication::processEvents();
        // Hits are listed by full path with backslashes, where a folder's list shows bare names.
        QCOMPARE(Column(0), QStringList({"ROOT\\DCIM\\100CANON\\IMG_0002.JPG", "ROOT\\notes.txt"}));
        page->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        page->List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0002.JPG"})));
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "notes.txt"})));
        QCOMPARE(page->Tree()->StateImage(canon), 3);
        // A folder highlighted in the tree does not change what is saved.
        page->Tree()->SelectItem(Item({"ROOT", "DCIM"}));
        ClickSave();
        WaitForWork();
        QCOMPARE(FilesBelow(out.path()), (std::vector<std::string>{"DCIM/", "DCIM/100CANON/",
                                                                   "DCIM/100CANON/IMG_0002.JPG", "notes.txt"}));
        QCOMPARE(EndText("endWhole"), QString("2"));
    }

    // Selecting a file shows it as recovering would give it, through the
    // parser: a picture as a picture, a text as text, anything else in hex.
    void APreviewShowsAPictureATextAndABinaryFile() {
        QByteArray jpeg;
        {
            // A real JPEG is encoded in memory so the preview has a picture it can decode.
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(image.save(&buffer, "JPEG"));
        }
        h->plan = [&](FakeParser& p) {
            p.Add(0, "IMG_0001.JPG", false, jpeg.toStdString(), true);
            p.Add(0, "readme.txt", false, "Grüße from the card\n");
            // The explicit length keeps the leading NUL byte, which would otherwise end the string
            // before anything is copied.
            p.Add(0, "blob.bin", false, std::string("\x00\x01\x02\xff binary", 12));
        };
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        PreviewPane* preview = page->Preview();
        page->Tree()->SelectItem(Item({"ROOT", "IMG_0001.JPG"}));
        QCOMPARE(preview->Current(), static_cast<QWidget*>(preview->Picture()));
        QVERIFY(!preview->Picture()->pixmap().isNull());
        QVERIFY2(preview->Caption()->text().contains("deleted"), qPrintable(preview->Caption()->text()));
        page->Tree()->SelectItem(Item({"ROOT", "readme.txt"}));
        QCOMPARE(preview->Current(), static_cast<QWidget*>(preview->Text()));
        QCOMPARE(preview->Text()->toPlainText(), QString("Grüße from the card\n"));
        // Double-clicking a row of the list shows it too, and writes nothing.
        emit page->Tree()->labelClicked(page->Tree()->GetRootItem());
        QTreeWidgetItem* blob = page->List()->findItems("blob.bin", Qt::MatchExactly).value(0);
        QVERIFY(blob);
        emit page->List()->itemDoubleClicked(blob, 0);
        QCOMPARE(preview->Current(), static_cast<QWidget*>(preview->Hex()));
        // The hex view starts each line with an eight-digit offset, then the bytes in lowercase
        // hex.
        QVERIFY2(preview->Hex()->toPlainText().startsWith("00000000  00 01 02 ff"), qPrintable(preview->Hex()->toPlainText()));
        QVERIFY(FilesBelow(out.path()).empty());
    }

    // The filter lists the files of the whole volume that it takes, as the user types.
    void TheFilterTakesAGlobDeletedOnlyAndATypeGroup() {
        Open();
        FilterBar* filter = page->Filter();
        auto* count = Find<QLabel>(filter, "filterCount");
        QTest::keyClicks(Find<QLineEdit>(filter, "filterPattern"), "*.jpg");
        // FlushNow applies the typed pattern at once, so the list can be read right after.
        filter->FlushNow();
        QCOMPARE(Column(0), QStringList({"ROOT\\DCIM\\100CANON\\IMG_0001.JPG", "ROOT\\DCIM\\100CANON\\IMG_0002.JPG",
                                         "ROOT\\DCIM\\100CANON\\dcim.jpg"}));
        QCOMPARE(count->text(), QString("3 files match"));
        // "Select all" takes what the filter shows.
        QTest::mouseClick(Find<QPushButton>(page, "selectAll"), Qt::LeftButton);
        // Three files are ticked: the filtered rows, not the whole volume.
        QCOMPARE(page->Selection().Files(), std::uint64_t(3));
        QVERIFY(!page->Tree()->GetCheck(Item({"ROOT", "notes.txt"})));
        Find<QCheckBox>(filter, "filterDeleted")->setChecked(true);
        filter->FlushNow();
        QCOMPARE(Column(0), QStringList({"ROOT\\DCIM\\100CANON\\IMG_0002.JPG"}));
        QCOMPARE(count->text(), QString("1 file matches"));
        Find<QCheckBox>(filter, "filterDeleted")->setChecked(false);
        Find<QLineEdit>(filter, "filterPattern")->clear();
        auto* type = Find<QComboBox>(filter, "filterType");
        type->setCurrentIndex(type->findText("Documents"));
        filter->FlushNow();
        QCOMPARE(Column(0), QStringList({"ROOT\\notes.txt"}));
        type->setCurrentIndex(type->findText("Pictures"));
        filter->FlushNow();
        // The type group is matched without regard to case, so logo.PNG counts as a picture.
        QCOMPARE(Column(0).size(), 4);  // the three photos and logo.PNG
        // The search box takes a glob too.
        Find<QLineEdit>(page, "searchPattern")->setText("*.png");
        QTest::mouseClick(Find<QPushButton>(page, "search"), Qt::LeftButton);
        WaitForWork();
        QCoreApplication::processEvents();
        QCOMPARE(Column(0), QStringList({"ROOT\\logo.PNG"}));
    }

    // Each deleted photo's verdict in its column, with what it rests on as the
    // tool tip; live files have none.
    void TheVerdictColumnSaysWhatBecameOfEachDeletedPhoto() {
        // Skips when the image is missing or the real parser did not complete its scan.
        if (!OpenOverwrittenCard()) QSKIP("the overwritten card is not committed or not read");
        emit page->Tree()->labelClicked(Item({"ROOT", "DCIM", "100CANON"}));
        QCOMPARE(page->List()->headerItem()->text(ScanResultsPage::kVerdictColumn), QString("Verdict"));
        const std::vector<CardPhoto> photos = CardTruth("fat32-overwritten");
        // The truth file lists 14 photos, and each must have a row in 100CANON's list.
        QCOMPARE(photos.size(), std::size_t(14));
        for (const CardPhoto& p : photos) {
            QTreeWidgetItem* row = RowOf(p);
            QVERIFY2(row, qPrintable(p.leaf));
            const QString verdict = row->text(ScanResultsPage::kVerdictColumn);
            const QString tip = row->toolTip(ScanResultsPage::kVerdictColumn);
            QVERIFY2(verdict == VerdictWordOf(p.verdict), qPrintable(p.leaf + ": " + verdict));
            // The verdict's own evidence comes first; what else was seen may follow.
            if (p.verdict == "overwritten") {
                QCOMPARE(tip.section('\n', 0, 0), QString::fromStdString(BinarySizeText(p.overwritten)) +
                                                      " of it lie in clusters another file uses now.");
            } else if (p.verdict == "damaged") {
                // Whole up to where the zeros begin: the walk cannot break before.
                QRegularExpressionMatch m =
                    QRegularExpression("^Its JPEG structure breaks at byte ([0-9,]+)\\.$").match(tip.section('\n', 0, 0));
                QVERIFY2(m.hasMatch(), qPrintable(tip));
                // Commas are removed before the byte offset is compared; the break may not come
                // before the offset where the zeros begin.
                QVERIFY2(m.captured(1).remove(',').toULongLong() >= p.zeroedFrom, qPrintable(tip));
            } else if (p.verdict == "intact") {
                QCOMPARE(tip, QString("No other file uses its clusters now.\nIts JPEG structure holds to its end."));
            } else {
                QVERIFY2(tip.isEmpty(), qPrintable(p.leaf + ": " + tip));
            }
        }
    }

    // A verdict in the filter keeps the deleted files judged so, from the whole volume.
    void TheVerdictFilterKeepsTheDeletedFilesOfThatVerdict_data() {
        // "partial" may match no photo. expected is then empty, the list must be empty, and the
        // count reads "0 files match".
        QTest::addColumn<QString>("verdict");
        for (const char* v : {"intact", "overwritten", "damaged", "partial"}) QTest::newRow(v) << QString(v);
    }
    void TheVerdictFilterKeepsTheDeletedFilesOfThatVerdict() {
        QFETCH(QString, verdict);
        if (!OpenOverwrittenCard()) QSKIP("the overwritten card is not committed or not read");
        QStringList expected;
        for (const CardPhoto& p : CardTruth("fat32-overwritten"))
            if (p.verdict == verdict) expected << p.leaf.mid(1);
        auto* choice = Find<QComboBox>(page->Filter(), "filterVerdict");
        // The choice is made by its shown word, the same one the column holds.
        choice->setCurrentIndex(choice->findText(VerdictWordOf(verdict)));
        page->Filter()->FlushNow();
        QStringList listed;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = page->List()->topLevelItem(i);
            listed << Unlettered(row->text(0));
            QCOMPARE(row->text(ScanResultsPage::kVerdictColumn), VerdictWordOf(verdict));
        }
        listed.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(Find<QLabel>(page->Filter(), "filterCount")->text(),
                 expected.size() == 1 ? QString("1 file matches") : QString("%1 files match").arg(expected.size()));
        // With another bound, both narrow.
        QTest::keyClicks(Find<QLineEdit>(page->Filter(), "filterPattern"), "*.txt");
        page->Filter()->FlushNow();
        // The pattern and the verdict apply together, and the test expects no photo of any verdict
        // to match *.txt.
        QCOMPARE(page->List()->topLevelItemCount(), 0);
    }

    // The end page counts the verdicts of what was saved, and lists each photo
    // whose bytes are not all its own with its verdict, though it was written whole.
    void TheEndPageCountsTheVerdictsOfTheSavedFiles() {
        if (!OpenOverwrittenCard()) QSKIP("the overwritten card is not committed or not read");
        std::map<QString, int> counts;
        const std::vector<CardPhoto> photos = CardTruth("fat32-overwritten");
        // Live photos come back as they were, so they are counted with the intact ones.
        for (const CardPhoto& p : photos) ++counts[p.verdict == "live" ? QString("intact") : p.verdict];
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        page->Tree()->SetCheck(Item({"ROOT", "DCIM"}), true);
        ClickSave();
        WaitForWork();
        // The headline names only intact, overwritten and damaged; the counts come from the truth
        // file.
        QCOMPARE(EndText("endVerdicts"), QString("Verdicts: %1 intact, %2 overwritten, %3 damaged")
                                             .arg(counts["intact"])
                                             .arg(counts["overwritten"])
                                             .arg(counts["damaged"]));
        QVERIFY(!Find<QLabel>(EndPage(), "endVerdicts")->isHidden());
        auto* list = Find<QTreeWidget>(EndPage(), "endProblems");
        QCOMPARE(list->headerItem()->text(3), QString("Verdict"));
        int doubtful = 0;
        for (const CardPhoto& p : photos) {
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (Unlettered(list->topLevelItem(i)->text(0)) == p.leaf.mid(1)) row = list->topLevelItem(i);
            // Only overwritten and damaged photos may have a row; any other verdict must be
            // absent.
            if (p.verdict != "overwritten" && p.verdict != "damaged") {
                QVERIFY2(!row, qPrintable(p.leaf + " is listed though it came back as it was"));
                continue;
            }
            ++doubtful;
            QVERIFY2(row, qPrintable(p.leaf));
            QCOMPARE(row->text(3), VerdictWordOf(p.verdict));
            QVERIFY(row->toolTip(3).startsWith(p.verdict == "damaged"
                                                   ? QString("Its JPEG structure breaks")
                                                   : QString::fromStdString(BinarySizeText(p.overwritten)) + " of it lie"));
            // Written whole, the evidence is the why.
            if (row->text(1) == "saved") QCOMPARE(row->text(2), row->toolTip(3).replace('\n', ' '));
        }
        // No row may be there beyond the doubtful photos counted above.
        QCOMPARE(list->topLevelItemCount(), doubtful);
    }

    void SelectAllDeletedTicksTheRedFilesOnly() {
        Open();
        QTest::mouseClick(Find<QPushButton>(page, "selectDeleted"), Qt::LeftButton);
        // The default fake volume holds one deleted file, IMG_0002.JPG.
        QCOMPARE(page->Selection().Files(), std::uint64_t(1));
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0002.JPG"})));
        QVERIFY(!page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"})));
        QTest::mouseClick(Find<QPushButton>(page, "selectAll"), Qt::LeftButton);
        QCOMPARE(page->Tree()->StateImage(page->Tree()->GetRootItem()), 2);
        // Select all ticks every file the scan found.
        QCOMPARE(page->Selection().Files(), page->Selection().Found().files);
    }

    void TickedRowsAreWhatSaveWrites() {
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        page->Tree()->SetCheck(Item({"ROOT", "notes.txt"}), true);
        page->Tree()->SetCheck(Item({"ROOT", "DCIM", "100CANON", "dcim.jpg"}), true);
        ClickSave();
        WaitForWork();
        QCOMPARE(FilesBelow(out.path()),
                 (std::vector<std::string>{"DCIM/", "DCIM/100CANON/", "DCIM/100CANON/dcim.jpg", "notes.txt"}));
        // A ticked folder opened later keeps its files ticked.
        QVERIFY(EndPage());
        QTest::mouseClick(EndPage()->BackButton(), Qt::LeftButton);
        TreeItem canon = Item({"ROOT", "DCIM", "100CANON"});
        // Ticking 100CANON again after returning makes it and each of its files fully ticked.
        page->Tree()->SetCheck(canon, true);
        QCOMPARE(page->Tree()->StateImage(canon), 2);
        QCOMPARE(page->Tree()->StateImage(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"})), 2);
    }

    void ATickedFolderNotYetOpenedIsSavedWhole() {
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        // The six entries are DCIM/, DCIM/100CANON/, its three files and DCIM/EMPTY/.
        TreeItem dcim = Item({"ROOT", "DCIM"});  // its children (100CANON, EMPTY) are loaded, theirs are not
        page->Tree()->SetCheck(dcim, true);
        ClickSave();
        WaitForWork();
        QCOMPARE(FilesBelow(out.path()).size(), size_t(6));
        QVERIFY(EndPage());
        QTest::mouseClick(EndPage()->BackButton(), Qt::LeftButton);
        QVERIFY(fs::exists(out / "DCIM/100CANON/IMG_0002.JPG"));
        TreeItem canon = Item({"ROOT", "DCIM", "100CANON"});
        QCOMPARE(page->Tree()->StateImage(canon), 2);
        QCOMPARE(page->Tree()->StateImage(dcim), 2);
    }

    void SaveWithoutAnOutputFolderAsksForOneAndSaysSoWhenNoneIsChosen() {
        Open();
        int asked = 0;
        // The comma expression counts the call and answers with an empty string, which stands for
        // a cancelled dialog.
        h->app->chooseFolder = [&] { return ++asked, QString(); };
        page->Tree()->SetCheck(Item({"ROOT", "DCIM"}), true);
        ClickSave();
        WaitForWork();
        QCOMPARE(asked, 1);
        QCOMPARE(h->Count("Choose the folder to save into first (on another drive)."), 1);
        // No confirmation is asked once no folder was chosen, so nothing is written.
        QVERIFY(h->answers.asked.empty());
    }

    void ADoubleClickedFileIsShownNotWritten() {
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        TreeItem notes = Item({"ROOT", "notes.txt"});
        // The double-click lands near the row's right edge, on its label rather than its check
        // box, so it does not tick the file.
        const QRect rect = page->Tree()->visualRect(page->Tree()->IndexOf(notes));
        const std::size_t told = h->answers.informed.size();
        QTest::mouseDClick(page->Tree()->viewport(), Qt::LeftButton, {}, QPoint(rect.right() - 4, rect.center().y()));
        QVERIFY(FilesBelow(out.path()).empty());
        // No message came from the double-click.
        QCOMPARE(h->answers.informed.size(), told);
        QCOMPARE(page->Preview()->Text()->toPlainText(), QString("notes"));
        QCOMPARE(Column(0), QStringList({"notes.txt"}));
    }

    void SearchListsHitsWithTheirPaths() {
        Open();
        // The search also takes a regular expression.
        Find<QLineEdit>(page, "searchPattern")->setText("\\.jpg$|\\.png$");
        QTest::mouseClick(Find<QPushButton>(page, "search"), Qt::LeftButton);
        WaitForWork();
        QCoreApplication::processEvents();
        QCOMPARE(Column(0), QStringList({"ROOT\\DCIM\\100CANON\\IMG_0001.JPG", "ROOT\\DCIM\\100CANON\\IMG_0002.JPG",
                                         "ROOT\\DCIM\\100CANON\\dcim.jpg", "ROOT\\logo.PNG"}));
        QVERIFY(page->ListShowsSearchResults());
        QCOMPARE(h->Count("The search is done."), 1);
        QCOMPARE(Status(), QString("The search is done."));
        // A hit's box is the file's box in the tree.
        page->List()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QVERIFY(page->Tree()->GetCheck(Item({"ROOT", "DCIM", "100CANON", "IMG_0001.JPG"})));
        // An unmatched "(" cannot be searched for and brings the message below.
        Find<QLineEdit>(page, "searchPattern")->setText("(");
        QTest::mouseClick(Find<QPushButton>(page, "search"), Qt::LeftButton);
        WaitForWork();
        QCOMPARE(h->Count("The search text holds characters that cannot be searched for. Try another name."), 1);
    }

    void SaveAndSearchWaitForTheScanAndStopKeepsWhatWasFound() {
        // 3000 rows at 300 µs each is about 0.9 s of scan, long enough to Pause, Resume and Stop
        // before it ends.
        h->plan = [](FakeParser& p) {
            for (int i = 0; i < 3000; ++i) p.Add(0, "f" + std::to_string(i), false, "x");
        };
        h->delayPerRow = std::chrono::microseconds(300);
        Open("FAT32", false);
        QVERIFY(page->Job().WorkerBusy());
        QVERIFY(!page->BackButton()->isEnabled());
        QVERIFY(!Find<QWidget>(page, "stop")->isHidden());
        QVERIFY2(!Find<QPushButton>(page, "save")->isEnabled(), "nothing can be ticked before the scan ends");
        QTest::mouseClick(Find<QPushButton>(page, "search"), Qt::LeftButton);
        QCOMPARE(h->Count("Please wait: this page is still working."), 1);
        // Pause holds the worker; Resume lets it go on.
        QTest::mouseClick(Find<QPushButton>(page, "pause"), Qt::LeftButton);
        QTRY_COMPARE(Status(), QString("Paused. Press Resume to go on."));
        // After Pause at most one more row may appear, the one in flight; after Resume more than
        // five must follow.
        const auto atPause = h->fake->visible.load();
        QTest::qWait(50);
        QVERIFY(h->fake->visible.load() <= atPause + 1);
        QTest::mouseClick(Find<QPushButton>(page, "resume"), Qt::LeftButton);
        QTRY_VERIFY(h->fake->visible.load() > atPause + 5);
        QSignalSpy finished(page, &ScanResultsPage::scanFinished);
        QTest::mouseClick(Find<QPushButton>(page, "stop"), Qt::LeftButton);
        QVERIFY(finished.wait(10000));
        QCOMPARE(page->Job().Outcome(), ScanOutcome::Stopped);
        const std::size_t kept = page->Tree()->Children(page->Tree()->GetRootItem()).size();
        // Stop keeps the rows found so far: more than five, yet fewer than the 3000 planned.
        QVERIFY(kept > 5 && kept < 3000);
        QCOMPARE(kept, std::size_t(h->fake->visible.load() - 1));
        // Partial results are never announced as a finished scan.
        QCOMPARE(h->Count(kDone), 0);
        // A stopped scan is announced with the stopped text, never with kDone.
        QCOMPARE(h->Count(kStopped), 1);
        QCOMPARE(Status(), QString(kStopped));
        QVERIFY(page->BackButton()->isEnabled());
    }

    // A disk that fills up during a save: the end says how many were written
    // and how many failed, never "work done".
    void SaveOntoAFullDiskSaysWhatWasNotWritten() {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        // Nine files of 8 KiB, 72 KiB in all, go to a 32 KiB tmpfs, so some writes must fail.
        const std::string block(8192, 'x');
        h->plan = [&](FakeParser& p) {
            RowId photos = p.Add(0, "PHOTOS", true);
            for (int i = 1; i <= 9; ++i) p.Add(photos, "IMG_000" + std::to_string(i) + ".JPG", false, block);
        };
        Open();
        // The Mount's destructor unmounts the tmpfs when the test ends or skips.
        Mount full;
        full.point = h->dir / "full";
        fs::create_directories(full.point);
        full.ok = Shell("mount -t tmpfs -o size=32k tmpfs '" + full.point.string() + "'") == 0;
        if (!full.ok) QSKIP("tmpfs cannot be mounted here");
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(full.point.string()));
        page->Tree()->SetCheck(Item({"ROOT", "PHOTOS"}), true);
        ClickSave();
        WaitForWork();

        QCOMPARE(h->Count("work done"), 0);
        const int whole = EndText("endWhole").toInt(), failed = EndText("endFailed").toInt();
        QCOMPARE(EndText("endPartial"), QString("0"));
        // Every one of the nine is counted either whole or failed, none partial.
        QVERIFY2(failed > 0 && whole + failed == 9, qPrintable(EndText("endHeadline")));
        QCOMPARE(EndText("endHeadline"),
                 QString("%1 of 9 files saved whole; 0 saved in part, %2 not saved.").arg(whole).arg(failed));
        // Each file not saved is named with why.
        const QStringList problems = EndProblems();
        QCOMPARE(problems.size(), failed);
        for (const QString& p : problems) QVERIFY2(p.contains("| not saved | ") && !p.endsWith("| "), qPrintable(p));
        std::uint64_t complete = 0;
        // Only files whose bytes equal the block count as whole, so a cut file is not counted.
        for (const auto& e : fs::recursive_directory_iterator(full.point))
            if (e.is_regular_file() && Read(e.path()) == block) ++complete;
        QCOMPARE(complete, std::uint64_t(whole));
        QCOMPARE(Status(), EndText("endHeadline"));
    }

    // Stop during a save: the end page says stopped and counts what was written.
    void AStoppedSaveEndsOnThePageThatSaysSo() {
        h->plan = [](FakeParser& p) {
            RowId photos = p.Add(0, "PHOTOS", true);
            for (int i = 0; i < 400; ++i) p.Add(photos, "IMG_" + std::to_string(i) + ".JPG", false, std::string(4096, 'x'));
        };
        Open();
        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        page->Tree()->SetCheck(Item({"ROOT", "PHOTOS"}), true);
        // Hold the save at its question, stop it as soon as it writes.
        h->fake->delayPerExtract = std::chrono::microseconds(2000);
        ClickSave();
        QTRY_VERIFY(!Find<QWidget>(page, "stop")->isHidden());
        // Waiting for PHOTOS makes the Stop come after writing has begun.
        QTRY_VERIFY(fs::exists(out / "PHOTOS"));
        QTest::mouseClick(Find<QPushButton>(page, "stop"), Qt::LeftButton);
        WaitForWork();
        QVERIFY(EndPage());
        QVERIFY(!Find<QLabel>(EndPage(), "endStopped")->isHidden());
        const int whole = EndText("endWhole").toInt();
        QVERIFY2(whole < 400, qPrintable(EndText("endHeadline")));
        QCOMPARE(EndText("endHeadline"), QString("Saving was stopped: %1 of 400 files saved whole.").arg(whole));
        std::size_t files = 0;
        for (const auto& e : fs::recursive_directory_iterator(out.path())) files += e.is_regular_file() ? 1 : 0;
        // Only the files counted whole are on disk.
        QCOMPARE(files, std::size_t(whole));
    }

    // A source cut short under the volume: the file it cuts is saved as far as
    // the source goes and counted partial, the files wholly past its end are
    // failed and left out, and the end says so.
    void SaveFromAShortSourceCountsThePartialFiles() {
        const std::string card = ImagePath("sample-card");
        if (card.empty()) QSKIP("no sample card");
        const fs::path shortCard = h->dir / "short.img";
        fs::copy_file(card, shortCard);
        // The copy is cut so that the card ends inside IMG_0005.JPG.
        fs::resize_file(shortCard, 1114624 + 8192);  // the card ends inside IMG_0005.JPG
        h->app->parserMaker = {};              // the real FAT parser
        Open("FAT32", true, true, [&](ScanSession& session) {
            auto reader = std::make_unique<FileReader>();
            QVERIFY(reader->Open(shortCard.string()));
            session.reader = std::move(reader);
            session.devicePath = shortCard.string();
            // 131072 sectors of 512 bytes is 64 MiB, as the size text says, though the file is far
            // shorter.
            session.selectedVolume.sectorCount = 131072;
            session.selectedVolume.sizeText = "64  MB";
        });

        TempDir out;
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.path().string()));
        page->Tree()->SetCheck(Item({"ROOT", "DCIM"}), true);
        ClickSave();
        WaitForWork();
        QCOMPARE(h->Count("work done"), 0);
        // 4 whole, 1 partial and 3 failed add up to the 8 files under DCIM.
        QCOMPARE(EndText("endHeadline"), QString("4 of 8 files saved whole; 1 saved in part, 3 not saved."));
        const QStringList problems = EndProblems();
        QVERIFY2(problems.filter(QRegularExpression("IMG_0005.JPG \\| saved in part \\| .+")).size() == 1,
                 qPrintable(problems.join("\n")));
        QVERIFY2(problems.filter(QRegularExpression("IMG_0007.JPG \\| not saved \\| no data could be read")).size() == 1,
                 qPrintable(problems.join("\n")));
        QCOMPARE(fs::file_size(out / "DCIM/100CANON/IMG_0004.JPG"), std::uintmax_t(15454));
        QVERIFY(fs::exists(out / "DCIM/100CANON/IMG_0005.JPG"));
        QVERIFY(!fs::exists(out / "DCIM/100CANON/IMG_0007.JPG"));
    }

    // Save refuses a folder on the source before it creates anything there,
    // whether the source is named by its loop device or by the image behind it.
    void SaveRefusesAFolderOnTheSourceAndCreatesNothing_data() {
        QTest::addColumn<bool>("byImage");
        QTest::newRow("the loop device") << false;
        QTest::newRow("the image behind the loop device") << true;
    }
    void SaveRefusesAFolderOnTheSourceAndCreatesNothing() {
        QFETCH(bool, byImage);
        if (::geteuid() != 0) QSKIP("loop devices need root");
        const fs::path image = h->dir / "source.img";
        if (Shell("truncate -s 8M '" + image.string() + "' && mkfs.ext2 -q '" + image.string() + "'") != 0)
            QSKIP("mkfs.ext2 is not installed");
        // The kernel stamps mount and write times into the primary superblock on
        // every mount and unmount, whatever else happens: compare the rest.
        auto outsideSuperblock = [](const fs::path& file) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            // Zeroes bytes 1024 to 2047 before hashing, so the times the kernel stamps on mount
            // and unmount don't change the result. A file shorter than 2048 bytes is hashed as it
            // is.
            if (bytes.size() >= 2048) std::fill_n(bytes.begin() + 1024, 1024, '\0');
            return std::hash<std::string>{}(bytes);
        };
        const std::size_t before = outsideSuperblock(image);
        std::string loop;
        {
            FILE* pipe = ::popen(("losetup -f --show '" + image.string() + "' 2>/dev/null").c_str(), "r");
            char line[256] = {0};
            // losetup prints the device it attached; the trailing newline and spaces are trimmed
            // below.
            if (pipe && std::fgets(line, sizeof line, pipe)) loop = line;
            if (pipe) ::pclose(pipe);
            while (!loop.empty() && (loop.back() == '\n' || loop.back() == ' ')) loop.pop_back();
        }
        if (loop.empty()) QSKIP("no loop device");
        {
            // Declared inside the block so the unmount and detach run before the image is hashed
            // again.
            Mount source;
            source.loop = loop;
            source.point = h->dir / "mnt";
            fs::create_directories(source.point);
            source.ok = Shell("mount '" + loop + "' '" + source.point.string() + "'") == 0;
            if (!source.ok) QSKIP("the loop device cannot be mounted");

            Open();
            // Set after Open, so the save sees the source named either by the loop device or by
            // the image file.
            h->app->session.devicePath = byImage ? image.string() : loop;
            const fs::path target = source.point / "rec" / "photos";
            Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(target.string()));
            page->Tree()->SetCheck(Item({"ROOT", "DCIM"}), true);
            ClickSave();
            WaitForWork();
            // The page stays current: a refused save opens no end page.
            QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page));  // nothing was saved: no end page
            QCOMPARE(h->Count("work done"), 0);
            const std::string refusal = StartingWith(h->answers.informed, "refusing to write into");
            QVERIFY2(!refusal.empty(), "the refusal is shown");
            QVERIFY2(!fs::exists(source.point / "rec"), "nothing is created on the source");
        }
        // Outside the superblock, the image is byte for byte as it was before the mount.
        QCOMPARE(outsideSuperblock(image), before);
    }

    void AVolumeOfNoKnownKindIsNotAValidDrive() {
        // Opened without waiting; only the refusal and the status are checked.
        Open("unknown", false);
        QCOMPARE(h->Count("This volume holds no file system that can be read. Go Back and choose another volume or mode, "
                           "or treat it as RAW to recover files by their type."),
                 1);
        QCOMPARE(Status(), QString("No file system that can be read. Go Back."));
        QVERIFY(page->BackButton()->isEnabled());
        QVERIFY(!Find<QPushButton>(page, "save")->isEnabled());
        // Back queues the page for deletion; flushing the deferred deletes must destroy it exactly
        // once.
        QSignalSpy gone(page, &QObject::destroyed);
        QTest::mouseClick(page->BackButton(), Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(gone.count(), 1);
    }

    void BrowseFillsTheOutputFolderAndCancelKeepsIt() {
        Open();
        QString answer = "/tmp/chosen";
        h->app->chooseFolder = [&] { return answer; };
        auto* field = Find<QLineEdit>(page, "outputFolder");
        QTest::mouseClick(Find<QWidget>(page, "browse"), Qt::LeftButton);
        QCOMPARE(field->text(), QString("/tmp/chosen"));
        // An empty answer stands for a cancelled dialog and must leave the field as it was.
        answer.clear();
        QTest::mouseClick(Find<QWidget>(page, "browse"), Qt::LeftButton);
        QCOMPARE(field->text(), QString("/tmp/chosen"));
    }
};

TARNWELL_QTEST_MAIN(ResultsTest)
#include "ResultsTest.moc"
