// The raw recovery page over an image with files planted at known offsets:
// Parse with the default list, the category tree and the files list, saving
// ticked files of two runs, refusals while a run goes and before one can
// start, a run that finds nothing, volumes and whole drives of 4096-byte
// sectors, the way in from the recovery-mode page; and the signature settings
// dialog.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gui/RawRecoveryPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/SignatureSettingsBox.h"
#include "core/DisplayText.h"
#include "GuiTestSupport.h"
#include "support/Md5.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;
namespace fs = std::filesystem;

namespace {
// Added after a run's summary, joined by a newline, whenever the run listed something.
const char* const kTickHint = "Tick the files to keep, choose an output folder and press Save.";
const char* const kNothingFound = "No files of the chosen types were found.";
const char* const kNotStarted = "Nothing was looked through.";
// Informed once for each request refused while a run goes.
const char* const kBusy = "Please wait: this page is still working.";
constexpr std::int64_t kVolumeStart = 2048;  // sectors: the volume begins 1 MiB into the image
// 2048 sectors of 512 bytes: 1048576, the byte the page reports as the volume's start.
constexpr std::size_t kBase = kVolumeStart * 512;

// Reads the whole file into memory; a missing file yields an empty vector, which init rejects for
// the samples.
std::vector<std::uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A sample file placed in the image, with the category the page is expected to list it under.
struct Planted {
    std::size_t offset;  // from the volume start
    std::string type, category;
    std::vector<std::uint8_t> bytes;
};

// Planted at sector starts, some in mid-block, one straddling the first MiB.
std::vector<Planted> Samples() {
    // Offsets from the volume start: 4096, 65536, 1047552 (1024 bytes before the first MiB ends,
    // so the gif crosses it), 2097152 and 2162688; three Pictures, one Documents, one Archives.
    const struct {
        std::size_t offset;
        const char *type, *category;
    } where[] = {{4096, "jpg", "Pictures"},
                 {64 * 1024, "png", "Pictures"},
                 {(1 << 20) - 1024, "gif", "Pictures"},
                 {2 << 20, "pdf", "Documents"},
                 {(2 << 20) + 64 * 1024, "zip", "Archives"}};
    std::vector<Planted> out;
    for (const auto& w : where)
        out.push_back({w.offset, w.type, w.category,
                       ReadBytes(fs::path(TARNWELL_TEST_IMAGES) / "carve" / (std::string("sample.") + w.type))});
    return out;
}

// Ahead of the volume, bytes that are no file: reading them for the volume's
// would show up in the saved files.
std::vector<std::uint8_t> MakeImage(const std::vector<Planted>& planted) {
    // kBase of lead-in, then a 3 MiB volume; everything not planted is zero.
    std::vector<std::uint8_t> image(kBase + (3 << 20), 0);
    // Non-zero filler ahead of the volume, so a read taken from the wrong base would pull these
    // bytes into a saved file and fail the byte comparison.
    std::fill(image.begin(), image.begin() + kBase, 0xEE);
    for (const auto& p : planted) std::copy(p.bytes.begin(), p.bytes.end(), image.begin() + kBase + p.offset);
    return image;
}

// As the command line names the file it writes: the byte offset on the source.
std::string Name(const Planted& p, std::size_t base = kBase) { return std::to_string(base + p.offset) + "." + p.type; }

// A reader whose reads wait until it is opened: a run that cannot end by itself.
class GateReader final : public SectorReader {
public:
    // The length is set from the bytes up front, so the source size is known without reading.
    explicit GateReader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) { SetLength(bytes_.size()); }
    bool Open(const std::string&) override { return true; }
    // Set by the test to release every blocked read; no read proceeds until it is true.
    std::atomic<bool> open{false};
    // Set by a read that finds the gate closed, so the test can press Stop knowing the run is
    // mid-read.
    std::atomic<bool> waiting{false};

protected:
    RawResult ReadRaw(std::uint64_t position, void* destination, std::size_t count) override {
        if (!open) waiting = true;
        while (!open) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (position >= bytes_.size()) return {RawStatus::EndOfData, 0};
        std::size_t n = std::min<std::size_t>(count, bytes_.size() - position);
        std::memcpy(destination, bytes_.data() + position, n);
        // A read reaching past the end returns what is left with EndOfData, so the tail of the
        // source is still delivered.
        return {n == count ? RawStatus::Ok : RawStatus::EndOfData, n};
    }

private:
    std::vector<std::uint8_t> bytes_;
};

// A source that reports its logical sector size, as a 4Kn drive does.
class SizedReader final : public SectorReader {
public:
    // Reports the given logical sector size, 4096 in the test, which the whole-drive volume and
    // the sector arithmetic then use.
    SizedReader(std::vector<std::uint8_t> bytes, std::uint32_t sectorSize) : bytes_(std::move(bytes)) {
        SetLength(bytes_.size());
        SetReportedSectorSize(sectorSize);
    }
    bool Open(const std::string&) override { return true; }

protected:
    RawResult ReadRaw(std::uint64_t position, void* destination, std::size_t count) override {
        if (position >= bytes_.size()) return {RawStatus::EndOfData, 0};
        std::size_t n = std::min<std::size_t>(count, bytes_.size() - position);
        std::memcpy(destination, bytes_.data() + position, n);
        return {n == count ? RawStatus::Ok : RawStatus::EndOfData, n};
    }

private:
    std::vector<std::uint8_t> bytes_;
};
}  // namespace

class RawRecoveryTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiHarness> h;
    std::vector<Planted> planted;
    std::string imagePath;
    // Set by each test that opens a page; cleared in cleanup together with the harness.
    RawRecoveryPage* page = nullptr;

    // Selects a RAW volume of imagePath at startSector; a size text of "3" shows as 3.00 MiB in
    // the source label. A new page is then opened after the drive-selection page.
    void Open(const std::string& sizeText = "3", std::int64_t startSector = kVolumeStart) {
        ScanSession& s = h->app->session;
        s.devicePath = imagePath;
        QVERIFY(s.OpenReader(imagePath));
        s.selectedVolume = {};
        s.selectedVolume.fileSystem = "RAW";
        s.selectedVolume.location = "1";
        s.selectedVolume.sizeText = sizeText;
        s.selectedVolume.startSector = startSector;
        page = new RawRecoveryPage(*h->app);
        h->app->Open(h->app->Page(PageKind::DriveSelection), page);
    }

    void Click(const char* name) { QTest::mouseClick(Find<QAbstractButton>(page, name), Qt::LeftButton); }

    // The spy is made before the click so a runFinished emitted quickly is still caught; the wait
    // fails after 20 seconds.
    void ParseAndWait() {
        QSignalSpy finished(page, &RawRecoveryPage::runFinished);
        Click("parse");
        QVERIFY(finished.wait(20000));
    }

    std::vector<TreeItem> Roots() const {
        std::vector<TreeItem> roots;
        // Root items are siblings, walked from the first until a null item ends them.
        for (TreeItem r = page->Tree()->GetRootItem(); r; r = page->Tree()->GetNextSiblingItem(r)) roots.push_back(r);
        return roots;
    }

    // The first child whose text matches exactly, or null when none does.
    TreeItem Child(TreeItem parent, const QString& text) const {
        for (TreeItem c : page->Tree()->Children(parent))
            if (page->Tree()->GetItemText(c) == text) return c;
        return nullptr;
    }

    QStringList Texts(TreeItem parent) const {
        QStringList out;
        for (TreeItem c : page->Tree()->Children(parent)) out << page->Tree()->GetItemText(c);
        return out;
    }

    QStringList ListTexts() const {
        QStringList out;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) out << page->List()->topLevelItem(i)->text(0);
        return out;
    }

    // The files list's rows, each as its five columns.
    std::vector<QStringList> ListRows() const {
        // Five columns per row: Name, Type, Size, Offset and Status, as the header check confirms.
        std::vector<QStringList> rows;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i) {
            QStringList row;
            for (int c = 0; c < 5; ++c) row << page->List()->topLevelItem(i)->text(c);
            rows.push_back(row);
        }
        return rows;
    }

    // The tree's item of a planted file: its category, then its name and size.
    TreeItem FileItem(TreeItem root, const Planted& p, std::size_t base = kBase) const {
        // Matched by prefix, since the tree appends a count or size in parentheses: "Pictures ("
        // for the category, then for the jpg "1052672.jpg (" before its size.
        for (TreeItem c : page->Tree()->Children(root))
            if (page->Tree()->GetItemText(c).startsWith(QString::fromStdString(p.category) + " ("))
                for (TreeItem f : page->Tree()->Children(c))
                    if (page->Tree()->GetItemText(f).startsWith(QString::fromStdString(Name(p, base)) + " ("))
                        return f;
        return nullptr;
    }

    // isHidden reads the widget's own hidden flag, so it answers the same whether or not the page
    // is on screen.
    bool Hidden(const char* name) const { return Find<QWidget>(page, name)->isHidden(); }
    bool Enabled(const char* name) const { return Find<QWidget>(page, name)->isEnabled(); }
    QString Status() const { return Find<QLabel>(page, "status")->text(); }

private slots:
    void init() {
        // A fresh harness for each test, so messages counted and hooks set in one never reach the
        // next.
        h = std::make_unique<GuiHarness>();
        planted = Samples();
        for (const auto& p : planted) QVERIFY2(!p.bytes.empty(), p.type.c_str());
        // Written anew for each test: the same 4 MiB image every time.
        auto image = MakeImage(planted);
        imagePath = (h->dir / "planted.img").string();
        std::ofstream(imagePath, std::ios::binary).write(reinterpret_cast<const char*>(image.data()),
                                                         static_cast<std::streamsize>(image.size()));
    }
    void cleanup() {
        // Cleared with the harness so no test reaches a page opened by another.
        page = nullptr;
        h.reset();
    }

    void ParseWithDefaultsListsThePlantedFilesByCategory() {
        UnchangedGuard unchanged(imagePath);
        Open();
        QVERIFY(Find<QCheckBox>(page, "loadDefaults")->isChecked());
        // Before a run the progress, pause, resume and stop controls are all hidden.
        for (const char* name : {"progress", "pause", "resume", "stop"}) QVERIFY2(Hidden(name), name);
        // 3.00 MiB comes from Open's size text and 1048576 = 2048 × 512 from its start sector.
        QCOMPARE(Find<QLabel>(page, "rawSource")->text(), QString("Looking through 3.00 MiB of the drive, from byte 1048576 on."));
        QVERIFY(!Find<QPushButton>(page, "parse")->toolTip().isEmpty());
        QVERIFY(page->Preview()->Caption()->text().isEmpty());
        ParseAndWait();

        // Summary and tick hint arrive as one message, counted once.
        const std::string done = "Finished: 5 files found\n" + std::string(kTickHint);
        QCOMPARE(h->Count(done), 1);
        QCOMPARE(h->Count(kNothingFound), 0);
        QCOMPARE(Status(), QString("Finished: 5 files found"));
        for (const char* name : {"progress", "pause", "resume", "stop"}) QVERIFY2(Hidden(name), name);
        QVERIFY(page->BackButton()->isEnabled() && Enabled("setting") && Enabled("parse"));
        // With the default list ticked, the settings file chooser and its path stay disabled.
        QVERIFY(!Enabled("chooseSettings") && !Enabled("settingsPath"));

        const auto roots = Roots();
        QCOMPARE(roots.size(), std::size_t(1));
        QCOMPARE(page->Tree()->GetItemText(roots[0]), QString("Search 1 (5 files)"));
        // Only the categories with finds stay, with their counts.
        QCOMPARE(Texts(roots[0]), QStringList({"Pictures (3)", "Documents (1)", "Archives (1)"}));
        for (const auto& p : planted) {
            TreeItem file = FileItem(roots[0], p);
            QVERIFY2(file, Name(p).c_str());
            QCOMPARE(page->Tree()->GetItemText(file),
                     QString::fromStdString(Name(p)) + " (" + QString::fromStdString(BinarySizeText(p.bytes.size())) + ")");
            // The tree keeps each file's job index plus one, so one is subtracted here and
            // wherever the data is read back.
            const CarvedItem item = page->Job().Item(page->Tree()->GetItemData(file) - 1);
            // item.start counts from the volume start while the name uses the offset on the
            // source: 4096 here against 1052672 in the jpg's name.
            QCOMPARE(item.start, std::int64_t(p.offset));
            QCOMPARE(item.length, std::int64_t(p.bytes.size()));
        }

        // A category lists its files with their columns; a search lists all of
        // its files; a file lists its category with itself current and is
        // handed on to the preview.
        QCOMPARE(page->List()->headerItem()->text(RawRecoveryPage::OffsetColumn), QString("Offset"));
        QStringList header;
        for (int c = 0; c < 5; ++c) header << page->List()->headerItem()->text(c);
        QCOMPARE(header, QStringList({"Name", "Type", "Size", "Offset", "Status"}));
        TreeItem pictures = Child(roots[0], "Pictures (3)");
        // Emitting the tree's signal stands in for a click on the label.
        emit page->Tree()->labelClicked(pictures);
        std::vector<QStringList> expected;
        for (const Planted* p : {&planted[0], &planted[1], &planted[2]})
            expected.push_back({QString::fromStdString(Name(*p)), QString::fromStdString(p->type),
                                QString::fromStdString(BinarySizeText(p->bytes.size())),
                                QString::number(kBase + p->offset), "ok"});
        QVERIFY(ListRows() == expected);
        emit page->Tree()->labelClicked(roots[0]);
        // The search root lists all five files of its run.
        QCOMPARE(ListRows().size(), planted.size());
        QSignalSpy activated(page, &RawRecoveryPage::itemActivated);
        TreeItem gif = FileItem(roots[0], planted[2]);
        emit page->Tree()->labelClicked(gif);
        // A file's click lists its own category, three pictures, with the gif as current row.
        QCOMPARE(ListRows().size(), std::size_t(3));
        QCOMPARE(page->List()->currentItem()->text(0), QString::fromStdString(Name(planted[2])));
        QCOMPARE(activated.count(), 1);
        // The signal carries the job index, which is the tree data minus one.
        QCOMPARE(activated.at(0).at(0).value<std::size_t>(), std::size_t(page->Tree()->GetItemData(gif) - 1));
        // The clicked file is previewed from the drive, as saving it would read it.
        QCOMPARE(page->Preview()->Current(), static_cast<QWidget*>(page->Preview()->Picture()));
        QVERIFY(!page->Preview()->Picture()->pixmap().isNull());
        QVERIFY2(page->Preview()->Caption()->text().startsWith(QString::fromStdString(Name(planted[2]))),
                 qPrintable(page->Preview()->Caption()->text()));
        // Row 1 of the Pictures list is the png, at 65536 from the volume start.
        emit page->List()->itemDoubleClicked(page->List()->topLevelItem(1), 0);
        QCOMPARE(activated.count(), 2);
        QCOMPARE(page->Job().Item(activated.last().at(0).value<std::size_t>()).start, std::int64_t(planted[1].offset));
    }

    void SaveWritesTheTickedFilesOfEveryRun() {
        UnchangedGuard unchanged(imagePath);
        Open();
        QVERIFY(!Enabled("save"));

        ParseAndWait();
        // Save is enabled only once something is ticked.
        QVERIFY(!Enabled("save"));  // found, but nothing ticked
        // Two runs give two roots, each with its own items.
        ParseAndWait();  // a new engine: the first run's items must still write their own bytes
        const auto roots = Roots();
        QCOMPARE(roots.size(), std::size_t(2));
        CheckTree* tree = page->Tree();
        // A tick in the list is the tree's tick, and the other way round.
        emit tree->labelClicked(Child(roots[0], "Pictures (3)"));
        QTreeWidgetItem* jpgRow = page->List()->topLevelItem(0);
        QCOMPARE(jpgRow->text(0), QString::fromStdString(Name(planted[0])));
        // Ticking the row ticks the file's tree item; unticking it turns save off again.
        jpgRow->setCheckState(0, Qt::Checked);
        QVERIFY(tree->GetCheck(FileItem(roots[0], planted[0])));
        QVERIFY(Enabled("save"));
        jpgRow->setCheckState(0, Qt::Unchecked);
        QVERIFY(!Enabled("save"));
        // A category tick reaches every row of its list: the gif in row 2 is checked.
        tree->SetCheck(Child(roots[0], "Pictures (3)"), true);
        QCOMPARE(page->List()->topLevelItem(2)->checkState(0), Qt::Checked);
        tree->SetCheck(Child(roots[0], "Pictures (3)"), false);
        QVERIFY(!Enabled("save"));
        // From the first run the jpg, from the second the whole Documents and Archives categories.
        tree->SetCheck(FileItem(roots[0], planted[0]), true);
        tree->SetCheck(Child(roots[1], "Documents (1)"), true);
        tree->SetCheck(Child(roots[1], "Archives (1)"), true);
        // The jpg from the first run plus the pdf and zip from the second; the same categories of
        // the first run stay unticked.
        QCOMPARE(page->TickedItems().size(), std::size_t(3));
        QVERIFY(Enabled("save"));

        Click("save");
        // With no output folder, pressing save only asks for one.
        QCOMPARE(h->Count("Choose the folder to save into first (on another drive)."), 1);
        const fs::path out = h->dir / "recovered";
        // The harness's folder hook answers the browse dialog with this path.
        h->app->chooseFolder = [&] { return QString::fromStdString(out.string()); };
        QVERIFY(!Hidden("browse"));
        Click("browse");
        QCOMPARE(Find<QLineEdit>(page, "outputFolder")->text(), QString::fromStdString(out.string()));
        QSignalSpy saved(page, &RawRecoveryPage::saveFinished);
        Click("save");
        QVERIFY(saved.wait(20000));

        // One folder per category under the output folder, each file named by its source offset.
        QCOMPARE(h->Count("All 3 files written into " + out.string() + ", one folder per type."), 1);
        for (const Planted* p : {&planted[0], &planted[3], &planted[4]}) {
            const fs::path file = out / p->category / (std::to_string(kBase + p->offset) + "." + p->type);
            QVERIFY2(fs::exists(file), file.c_str());
            QVERIFY2(ReadBytes(file) == p->bytes, file.c_str());
        }
        std::size_t files = 0;
        // Only regular files count, so the category folders are left out; exactly the three ticked
        // files must be there.
        for (const auto& e : fs::recursive_directory_iterator(out)) files += e.is_regular_file();
        QCOMPARE(files, std::size_t(3));
        QVERIFY(page->BackButton()->isEnabled() && Hidden("progress"));
    }

    // Carved files that do not fit the output disk: the end says how many were
    // written, never "work done".
    void ASaveOntoAFullDiskDoesNotSayWorkDone() {
        // Mounting needs root; without it, or when the mount fails, the test is skipped rather
        // than failed.
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        const fs::path full = h->dir / "full";
        fs::create_directories(full);
        if (std::system(("mount -t tmpfs -o size=32k tmpfs '" + full.string() + "' >/dev/null 2>&1").c_str()) != 0)
            QSKIP("tmpfs cannot be mounted here");
        // Unmounts in its destructor, so the tmpfs goes even when a check below returns early.
        struct Unmount {
            fs::path at;
            ~Unmount() { std::system(("umount '" + at.string() + "' >/dev/null 2>&1").c_str()); }
        } unmount{full};
        Open();
        ParseAndWait();
        // Ticking the root ticks all five files.
        page->Tree()->SetCheck(Roots().front(), true);
        QCOMPARE(page->TickedItems().size(), planted.size());
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(full.string()));
        QSignalSpy saved(page, &RawRecoveryPage::saveFinished);
        Click("save");
        QVERIFY(saved.wait(20000));
        std::string end;
        for (const auto& t : h->answers.informed) {
            // No message may begin with "All "; the summary kept is the one giving how many of 5
            // were written.
            QVERIFY2(t.rfind("All ", 0) != 0, t.c_str());
            if (t.find(" of 5 files written into ") != std::string::npos) end = t;
        }
        QVERIFY2(end.find(" of 5 files written into " + full.string() + ".\n") != std::string::npos, end.c_str());
        QVERIFY2(end.find(" could not be written:\n") != std::string::npos, end.c_str());
        // The status shows the summary's first line, without the list of failures after it.
        QCOMPARE(Status(), QString::fromStdString(end.substr(0, end.find('\n'))));
    }

    void ParseAndSaveAreRefusedWhileARunGoes() {
        // A 12 MiB volume while the image file is only 4 MiB; the gated reader installed below
        // supplies all 12.
        Open("12");
        // Twelve MiB, read a few MiB at a time; one more jpg far past the first read.
        auto bytes = MakeImage(planted);
        // Extended with zeros to kBase plus 12 MiB.
        bytes.resize(kBase + (12 << 20), 0);
        // A second copy of the jpg 9 MiB into the volume, far past where the stopped run will get.
        std::copy(planted[0].bytes.begin(), planted[0].bytes.end(), bytes.begin() + kBase + (9 << 20));
        auto gate = std::make_unique<GateReader>(std::move(bytes));
        GateReader* reader = gate.get();
        // Replaces the opened image as the session's reader before Parse is pressed.
        h->app->session.reader = std::move(gate);
        h->app->session.devicePath.clear();
        QSignalSpy finished(page, &RawRecoveryPage::runFinished);
        Click("parse");
        QVERIFY(!Enabled("parse"));
        for (const char* name : {"back", "chooseSettings", "settingsPath", "setting"}) QVERIFY2(!Enabled(name), name);
        QVERIFY(!Hidden("stop"));
        // The button is off; the job refuses a second start whatever calls it.
        QVERIFY(page->Job().StartRun({}, {}) == CarveStart::Busy);
        QVERIFY(!page->Job().LoadDefaults({}));
        QVERIFY(!page->Job().StartSave({0}, h->dir.path().string()));
        QCOMPARE(h->Count(kBusy), 3);

        // Stop is pressed only once the run is blocked in a read, so it is stopped mid-run.
        QTRY_VERIFY(reader->waiting.load());
        Click("stop");
        // The status changes at once, while the read is still blocked.
        QCOMPARE(Status(), QString("Stopping. Please wait..."));
        // Opening the gate lets the pending read finish, so the run can see the stop and end.
        reader->open = true;
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(Roots().size(), std::size_t(1));
        // 9 << 20 is 9437184 from the volume start, where the extra jpg lies; no item is listed at
        // or past it.
        for (const CarvedItem& item : page->Job().Items()) QVERIFY(item.start < (9 << 20));
        // What a stopped run lists is only part of the volume's: it says so.
        QVERIFY2(Status().startsWith("Stopped: "), qPrintable(Status()));
        // The summary, then the note that only part was looked through, then the tick hint only
        // when something was listed.
        QCOMPARE(QString::fromStdString(h->answers.informed.back()),
                 Status() + "\nOnly part of the drive was looked through." +
                     (page->Job().Items().empty() ? QString() : QString("\n") + kTickHint));
        // A stopped run does not stop the next, which reads to the end.
        ParseAndWait();
        // The gate stays open, so this run reads all 12 MiB without blocking.
        QCOMPARE(Roots().size(), std::size_t(2));
        // The three planted pictures plus the second jpg.
        QCOMPARE(Texts(Roots()[1]).front(), QString("Pictures (4)"));
    }

    void ARunThatCannotStartSaysWhy_data() {
        // Each row's setup number spoils the start one way: 0 a zero size, 1 no list, 2 a missing
        // settings file, 3 no reader, 4 an invalid file tried as the list.
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("custom volume without a range")
            << 0 << "This volume has no size, so there is nothing to look through. "
                    "Go Back and give the sectors where it starts and ends.";
        QTest::newRow("no list to load")
            << 1 << "Choose a settings file first, or tick \"Load Default Items\" to use the built-in file types.";
        QTest::newRow("settings file missing") << 2 << "can not open file";
        QTest::newRow("reader never opened")
            << 3 << "The drive could not be opened for reading, so nothing can be recovered from it. "
                    "Go Back and choose the drive again.";
        QTest::newRow("default list not valid")
            << 4 << "No file types are loaded, so there is nothing to look for. "
                    "Tick \"Load Default Items\" or choose a valid settings file.";
    }
    void ARunThatCannotStartSaysWhy() {
        QFETCH(int, setup);
        QFETCH(QString, message);
        // Setup 0 opens a volume whose size text is "0"; every other setup a 3 MiB one.
        Open(setup == 0 ? "0" : "3");
        auto* defaults = Find<QCheckBox>(page, "loadDefaults");
        auto* path = Find<QLineEdit>(page, "settingsPath");
        if (setup == 1) defaults->setChecked(false);
        if (setup == 2) path->setText(QString::fromStdString((h->dir / "missing.txt").string()));
        if (setup == 3) {
            // Drops the opened reader and the path, so there is nothing to read from.
            h->app->session.ResetReader();
            h->app->session.devicePath.clear();
        }
        if (setup == 4) {
            // 1 MiB plus 172 bytes of 'x', which LoadDefaults refuses with "not a valid file..".
            std::ofstream(h->dir / "huge.txt", std::ios::binary).write(std::string((1 << 20) + 172, 'x').data(), (1 << 20) + 172);
            QVERIFY(!page->Job().LoadDefaults((h->dir / "huge.txt").string()));
            QCOMPARE(h->Count("not a valid file.."), 1);
            // With the default list unticked after the failed load, no file types are loaded.
            defaults->setChecked(false);
        }
        Click("parse");
        QCOMPARE(h->Count(message.toStdString()), 1);
        // A refused start leaves the page as before: not started, no search root, parse and Back
        // still usable.
        QCOMPARE(Status(), QString(kNotStarted));
        for (const char* name : {"progress", "pause", "resume", "stop"}) QVERIFY2(Hidden(name), name);
        QVERIFY(page->BackButton()->isEnabled() && Enabled("parse"));
        QCOMPARE(Roots().size(), std::size_t(0));
    }

    void ARunThatFindsNothingSaysSo() {
        // From sector 0 for 1 MiB covers only the filler ahead of the volume.
        Open("1", 0);  // the first MiB, which holds no file
        ParseAndWait();
        QCOMPARE(h->Count(kNothingFound), 1);
        // That message is the only one informed: no summary or hint besides it.
        QVERIFY(h->answers.informed == std::vector<std::string>({kNothingFound}));
        QCOMPARE(Status(), QString(kNothingFound));
        const auto roots = Roots();
        QCOMPARE(roots.size(), std::size_t(1));
        QCOMPARE(page->Tree()->GetItemText(roots[0]), QString("Search 1 (0 files)"));
        QCOMPARE(Texts(roots[0]), QStringList());
        // Ticking an empty root leaves nothing to save.
        page->Tree()->SetCheck(roots[0], true);
        QVERIFY(!Enabled("save"));
    }

    // On a drive of 4096-byte sectors a start sector counts 4096 bytes: the
    // files are found, named and written at their own byte offsets, whether a
    // volume or the whole drive is carved.
    void DrivesOf4096ByteSectorsAreCarvedAtTheirOffsets_data() {
        QTest::addColumn<bool>("wholeDrive");
        QTest::newRow("a volume 1 MiB in") << false;
        QTest::newRow("the whole drive") << true;
    }
    void DrivesOf4096ByteSectorsAreCarvedAtTheirOffsets() {
        QFETCH(bool, wholeDrive);
        auto bytes = MakeImage(planted);
        // 100 bytes past a multiple of 4096: the image becomes 4194404 bytes.
        bytes.resize(bytes.size() + 100, 0);  // a tail shorter than a sector
        const std::size_t length = bytes.size();
        auto reader = std::make_unique<SizedReader>(std::move(bytes), 4096);
        VolumeEntry volume;
        if (wholeDrive) {
            volume = WholeSourceVolume(*reader);
            QCOMPARE(volume.sectorSize, std::uint32_t(4096));
            QCOMPARE(volume.startSector, std::int64_t(0));
            // 4194404 / 4096 is 1024 with 100 left over, and the partial sector makes it 1025.
            QCOMPARE(volume.sectorCount, std::uint64_t(length / 4096 + 1));
        } else {
            volume.fileSystem = "Unknown";
            volume.sectorSize = 4096;
            // 1048576 / 4096 = 256 sectors of 4096 bytes; the 3 MiB volume is 768 of them.
            volume.startSector = kBase / 4096;
            volume.sectorCount = (3 << 20) / 4096;
        }
        ScanSession& s = h->app->session;
        s.devicePath.clear();
        s.reader = std::move(reader);
        s.selectedVolume = volume;
        page = new RawRecoveryPage(*h->app);
        h->app->Open(h->app->Page(PageKind::DriveSelection), page);
        QCOMPARE(Find<QLabel>(page, "rawSource")->text(),
                 wholeDrive ? QString("Looking through the whole drive: 4.00 MiB.")
                            : QString("Looking through 3.00 MiB of the drive, from byte 1048576 on."));
        ParseAndWait();
        QCOMPARE(Status(), QString("Finished: 5 files found"));
        const TreeItem root = Roots().front();
        for (const auto& p : planted) {
            TreeItem file = FileItem(root, p);
            QVERIFY2(file, Name(p).c_str());
            const CarvedItem item = page->Job().Item(page->Tree()->GetItemData(file) - 1);
            // item.start counts from the volume start, which for the whole drive is byte 0;
            // SourceOffset adds the volume's byte start back, so both cases give the offset on the
            // drive.
            QCOMPARE(item.start, std::int64_t(p.offset + (wholeDrive ? kBase : 0)));
            QCOMPARE(page->SourceOffset(item), std::uint64_t(kBase + p.offset));
        }

        page->Tree()->SetCheck(root, true);
        const fs::path out = h->dir / "out";
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.string()));
        QSignalSpy saved(page, &RawRecoveryPage::saveFinished);
        Click("save");
        QVERIFY(saved.wait(20000));
        QCOMPARE(h->Count("All 5 files written into " + out.string() + ", one folder per type."), 1);
        for (const auto& p : planted) {
            // Named by source offset in both cases.
            const fs::path file = out / p.category / Name(p);
            QVERIFY2(ReadBytes(file) == p.bytes, file.c_str());
        }
    }

    // Raw recovery is a mode like the others: the only one, and chosen, for a
    // kind no parser reads; picked by hand for one that a parser reads.
    void RawRecoveryFromTheModePage_data() {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<bool>("preselected");
        // Unknown and custom volumes get raw recovery preselected; "CUSTOM " keeps its trailing
        // space as the row value.
        QTest::newRow("a volume of an unknown kind") << "Unknown" << true;
        QTest::newRow("a custom volume") << "CUSTOM " << true;
        QTest::newRow("an NTFS volume") << "NTFS" << false;
    }
    void RawRecoveryFromTheModePage() {
        QFETCH(QString, fileSystem);
        QFETCH(bool, preselected);
        UnchangedGuard unchanged(imagePath);
        ScanSession& s = h->app->session;
        s.devicePath = imagePath;
        QVERIFY(s.OpenReader(imagePath));
        s.selectedVolume = {};
        s.selectedVolume.fileSystem = fileSystem.toStdString();
        // A size text with spacing and a unit, unlike Open's bare "3".
        s.selectedVolume.sizeText = "3  MB";
        s.selectedVolume.startSector = kVolumeStart;
        auto* mode = new RecoveryModePage(*h->app, PageKind::VolumeList);
        h->app->Open(h->app->Page(PageKind::DriveSelection), mode);
        auto* raw = Find<QRadioButton>(mode, "raw");
        QCOMPARE(raw->isChecked(), preselected);
        // Where raw is preselected the standard mode is disabled; for NTFS it stays usable and raw
        // must be picked by hand.
        QCOMPARE(Find<QRadioButton>(mode, "standard")->isEnabled(), !preselected);
        if (!preselected) raw->click();
        QTest::mouseClick(mode->NextButton(), Qt::LeftButton);
        page = qobject_cast<RawRecoveryPage*>(h->app->Current());
        QVERIFY(page);
        // Opened from the mode page, the raw page records that page as its parent.
        QCOMPARE(page->parentPageKind, PageKind::RecoveryMode);
        ParseAndWait();
        TreeItem jpg = FileItem(Roots().front(), planted[0]);
        QVERIFY(jpg);
        const CarvedItem item = page->Job().Item(page->Tree()->GetItemData(jpg) - 1);
        // Still found at its offset from the volume start, whatever route led to the page.
        QCOMPARE(item.start, std::int64_t(planted[0].offset));
        QCOMPARE(item.length, std::int64_t(planted[0].bytes.size()));
    }

    // Camera cards with deleted photos: a run over the card's volume names each
    // photo whose first cluster survived after its old entry, lists it under
    // that path and saves it there byte for byte; a run over the whole drive
    // knows no file system and keeps the offset names.
    void CarvedPhotosTakeTheNamesOfTheirOldEntries_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<bool>("wholeDrive");
        QTest::newRow("a quick-formatted FAT32 card") << "fat32-canon-formatted" << "FAT32" << true << false;
        QTest::newRow("an exFAT card") << "exfat-canon-deleted" << "exFAT" << false << false;
        QTest::newRow("the FAT32 card as a whole drive") << "fat32-canon-formatted" << "FAT32" << true << true;
    }
    void CarvedPhotosTakeTheNamesOfTheirOldEntries() {
        QFETCH(QString, image);
        QFETCH(QString, fileSystem);
        QFETCH(bool, formatted);
        QFETCH(bool, wholeDrive);
        const std::string card = ImagePath(image.toStdString());
        // ImagePath gives an empty string when the card image is absent, and the test is then
        // skipped.
        if (card.empty()) QSKIP("the card image is not committed");
        UnchangedGuard unchanged(card);
        ScanSession& s = h->app->session;
        s.devicePath = card;
        QVERIFY(s.OpenReader(card));
        // Taken from the row: only the quick-formatted card is marked formatted.
        s.driveFormatted = formatted;
        if (wholeDrive) {
            s.selectedVolume = WholeSourceVolume(*s.reader);
        } else {
            s.selectedVolume = {};
            s.selectedVolume.fileSystem = fileSystem.toStdString();
            s.selectedVolume.location = "1";
            s.selectedVolume.startSector = 0;
            // The volume spans the whole image file in 512-byte sectors, starting at 0.
            s.selectedVolume.sectorCount = fs::file_size(card) / 512;
        }
        page = new RawRecoveryPage(*h->app);
        h->app->Open(h->app->Page(PageKind::DriveSelection), page);
        ParseAndWait();

        struct Photo {
            QString path, md5;
            std::uint64_t size;
        };
        std::vector<Photo> survivors;
        // Truth lines are tab-separated: path, size, MD5, and in the fifth field "1" for a photo
        // that survived; blank and '#' lines are skipped.
        for (const std::string& line : Lines(ReadImageFile(image.toStdString() + ".truth"))) {
            const QStringList f = QString::fromStdString(line).split('\t');
            if (line.empty() || line[0] == '#' || f.value(4) != "1") continue;
            survivors.push_back({f[0], f[2], f[1].toULongLong()});
        }
        // Each card's truth file is expected to list at least seven survivors.
        QVERIFY(survivors.size() >= 7);

        // A deleted FAT entry has lost its first letter and a formatted card
        // the folders above the photos: the folder's own name and the rest of
        // the file's name tell the photo.
        auto isPhoto = [](const CarvedItem& item, const Photo& p) {
            // The name is compared from its second character, since a deleted entry lost its
            // first; the folder only by its last component; and the length must equal the truth
            // size.
            const QString name = QString::fromStdString(item.fileName), folder = QString::fromStdString(item.folder);
            return !name.isEmpty() && name.mid(1) == p.path.section('/', -1).mid(1) &&
                   folder.section('/', -1) == p.path.section('/', -2, -2) && std::uint64_t(item.length) == p.size;
        };
        const std::vector<CarvedItem> items = page->Job().Items();
        // Clicking the root fills the list with every file of the run.
        emit page->Tree()->labelClicked(Roots().front());
        const QStringList listed = ListTexts();
        if (wholeDrive) {
            // Without a file system every item is unnamed and listed only as digits, a dot and an
            // extension.
            for (const CarvedItem& item : items) QVERIFY2(item.fileName.empty(), item.fileName.c_str());
            for (const QString& name : listed) QVERIFY2(QRegularExpression("^[0-9]+\\.[a-z0-9]+$").match(name).hasMatch(), qPrintable(name));
            return;
        }
        std::vector<std::size_t> named;
        for (const Photo& p : survivors) {
            // items.size() marks not found; the loop keeps the last matching index.
            std::size_t index = items.size();
            for (std::size_t i = 0; i < items.size(); ++i)
                if (isPhoto(items[i], p)) index = i;
            QVERIFY2(index < items.size(), qPrintable(p.path + " is not carved under its old name"));
            const CarvedItem& item = items[index];
            // Listed as folder/name, or as the bare name when the folder is empty.
            const QString path = QString::fromStdString(item.folder.empty() ? item.fileName : item.folder + "/" + item.fileName);
            QVERIFY2(listed.contains(path), qPrintable(path + " is not listed by its path"));
            named.push_back(index);
        }

        // Ticked and saved: each lands under its path, as it was.
        for (TreeItem category : page->Tree()->Children(Roots().front()))
            for (TreeItem file : page->Tree()->Children(category))
                if (std::find(named.begin(), named.end(), page->Tree()->GetItemData(file) - 1) != named.end())
                    page->Tree()->SetCheck(file, true);
        // The count matches only if no two survivors matched the same item.
        QCOMPARE(page->TickedItems().size(), named.size());
        const fs::path out = h->dir / "recovered";
        Find<QLineEdit>(page, "outputFolder")->setText(QString::fromStdString(out.string()));
        QSignalSpy saved(page, &RawRecoveryPage::saveFinished);
        Click("save");
        QVERIFY(saved.wait(20000));
        // For named items the save message says they went under their old names and folders.
        QCOMPARE(h->Count("All " + std::to_string(named.size()) + " files written into " + out.string() +
                          ", under their old names and folders."),
                 1);
        for (std::size_t k = 0; k < named.size(); ++k) {
            const CarvedItem& item = items[named[k]];
            // survivors and named were filled in the same order, so index k pairs them.
            const fs::path file = out / item.folder / item.fileName;
            QVERIFY2(fs::exists(file), file.c_str());
            QCOMPARE(QString::fromStdString(Md5::Of(Slurp(file))), survivors[k].md5);
        }
    }

    void SettingOpensTheDialogModally() {
        Open();
        QString opened;
        // Runs inside the modal loop that the click starts, since the click does not return while
        // the dialog is open; rejecting the dialog lets it return.
        QTimer::singleShot(0, [&] {
            if (auto* dialog = qobject_cast<SignatureSettingsBox*>(QApplication::activeModalWidget())) {
                opened = dialog->windowTitle();
                dialog->reject();
            }
        });
        Click("setting");
        QCOMPARE(opened, QString("Tarnwell v21.04"));
    }

    void TheSettingsDialogWritesWhatSignaturesAddWrites() {
        Open();
        SignatureSettingsBox dialog(*h->app, page);
        dialog.show();
        auto field = [&](const char* name) { return Find<QLineEdit>(&dialog, name); };
        auto save = [&] { QTest::mouseClick(Find<QPushButton>(&dialog, "save"), Qt::LeftButton); };

        auto* info = Find<QToolButton>(&dialog, "info1306");
        QCOMPARE(info->toolTip(), QString("The file name extension of these files, without a dot before it: jpg, mp3, avi."));
        // Clicking the info button swaps its tooltip for a shorter hint.
        info->click();
        QCOMPARE(info->toolTip(), QString("Type the extension without the dot: jpg, not .jpg."));

        field("extension")->setText("png");
        // The doubled comma leaves an empty entry, which the read-back shows is dropped: four
        // bytes are stored.
        field("startSignature")->setText("0x89,0x50,,0x4E,0x47");
        // With no file chosen, save informs nothing at all.
        save();  // no file chosen yet: nothing happens
        QVERIFY(h->answers.informed.empty());

        // A path inside folders that do not exist, so creating it fails and no file is kept open.
        h->app->chooseNewSettingsFile = [&] { return QString::fromStdString((h->dir / "no/such/folder/x.txt").string()); };
        QTest::mouseClick(Find<QPushButton>(&dialog, "chooseFile"), Qt::LeftButton);
        QCOMPARE(h->Count("file can not be created"), 1);
        QVERIFY(dialog.OpenFile().empty());

        const fs::path file = h->dir / "mine.txt";
        // 171 bytes that choosing the file must clear to zero.
        h->dir.Write("mine.txt", std::string(171, 'x'));  // an existing file is emptied
        h->app->chooseNewSettingsFile = [&] { return QString::fromStdString(file.string()); };
        QTest::mouseClick(Find<QPushButton>(&dialog, "chooseFile"), Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(&dialog, "settingsPath")->text(), QString::fromStdString(file.string()));
        QCOMPARE(fs::file_size(file), std::uintmax_t(0));

        // Refusals write nothing.
        const struct {
            // Each row breaks one rule: empty extension, a start of commas only, eleven bytes
            // where ten is the limit, a 50-character category where 49 is, and no end, size field
            // or approximate size.
            const char *ext, *start, *end, *approx, *category, *message;
        } refused[] = {
            {"", "0x89", "", "100", "", "extention length is zero.."},
            {"png", ",,", "", "100", "", "signature length is zero.."},
            {"png", "1,2,3,4,5,6,7,8,9,10,11", "", "100", "", "a signature has at most 10 bytes"},
            {"png", "0x89,0x50", "", "100", "Fifty characters make a category that is too long!", "a category has at most 49 characters"},
            {"png", "0x89,0x50", "", "", "",
             "give an end signature, a size field or an approximate size: without one only empty files are found"},
        };
        for (const auto& r : refused) {
            field("extension")->setText(r.ext);
            field("startSignature")->setText(r.start);
            field("endSignature")->setText(r.end);
            field("approxSize")->setText(r.approx);
            field("category")->setText(r.category);
            save();
            // Each refusal's message appears exactly once.
            QVERIFY2(h->Count(r.message) == 1, r.message);
        }
        // Refused records leave the file empty.
        QCOMPARE(fs::file_size(file), std::uintmax_t(0));

        // Two records, the second with every field; byte for byte what the command line appends.
        field("extension")->setText("png");
        field("startSignature")->setText("0x89,0x50,,0x4E,0x47");
        field("endSignature")->setText("0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82");
        field("approxSize")->setText("");
        field("category")->setText("Pictures");
        save();
        field("extension")->setText("wave");
        field("startSignature")->setText("52,49,46,46");
        field("endSignature")->setText("");
        field("sizeOffset")->setText("4");
        field("sizeBytes")->setText("4");
        field("headerSize")->setText("8");
        field("skipSize")->setText("1024");
        // 5000000000 does not fit in 32 bits; the read-back holds it as a 64-bit approximate size.
        field("approxSize")->setText("5000000000");
        field("category")->setText("Audio");
        save();
        // Both records were added, one message each.
        QCOMPARE(h->Count("The file type was added to the settings file."), 2);

        const std::string cli = (h->dir / "cli.txt").string();
        QCOMPARE(RunCli({"signatures", "add", cli, "--ext", "png", "--start", "0x89,0x50,,0x4E,0x47", "--end",
                         "0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82", "--category", "Pictures"}).exitCode, 0);
        QCOMPARE(RunCli({"signatures", "add", cli, "--ext", "wave", "--start", "52,49,46,46", "--size-offset", "4",
                         "--size-bytes", "4", "--header-size", "8", "--skip", "1024", "--approx", "5000000000",
                         "--category", "Audio"}).exitCode, 0);
        // The command line, given the same fields, must write the same bytes into its own file.
        QVERIFY(ReadBytes(file) == ReadBytes(cli));

        SignatureFile back = ReadSignatureFile(file.string());
        QVERIFY(back.error.empty());
        QCOMPARE(back.records.size(), std::size_t(2));
        QCOMPARE(int(back.records[0].index), 0);
        QCOMPARE(int(back.records[1].index), 1);
        QVERIFY(back.records[0].start == std::vector<std::uint8_t>({0x89, 0x50, 0x4E, 0x47}));
        QCOMPARE(back.records[1].approximateSize, std::int64_t(5000000000));
        // "wave" gives an extension length of 4.
        QCOMPARE(back.records[1].extensionLength, std::uint8_t(4));
    }
};

TARNWELL_QTEST_MAIN(RawRecoveryTest)
#include "RawRecoveryTest.moc"
