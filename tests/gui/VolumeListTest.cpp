// The volume list page over the partition scanner on committed images, and the
// whole physical-drive road from the drive page to saved files.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "gui/DriveSelectionPage.h"
#include "gui/PartitionScanPage.h"
#include "gui/RawRecoveryPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/ScanResultsPage.h"
#include "gui/VolumeListPage.h"
#include "GuiTestSupport.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;
namespace fs = std::filesystem;

namespace {
// Clicks the page's own Next or Back button as a user would, so the page alone decides where it
// leads; the tests then read Current() to see which page it made current.
void Next(WizardPage* page) { QTest::mouseClick(page->NextButton(), Qt::LeftButton); }
void Back(WizardPage* page) { QTest::mouseClick(page->BackButton(), Qt::LeftButton); }

// Gathers the texts of the first four columns of one top-level row, the same four the header check
// expects ("No.", "File system", "Size", "Start sector"), so a whole row can be compared in one
// QCOMPARE; the row must exist.
QStringList Row(QTreeWidget* list, int row) {
    QStringList out;
    for (int c = 0; c < 4; ++c) out << list->topLevelItem(row)->text(c);
    return out;
}

// A disk of sectors 512-byte sectors whose MBR lists one partition of type
// over zeros (no file system any parser knows).
void MbrOverZeros(const fs::path& path, std::uint8_t type, std::uint32_t start, std::uint32_t count,
                  std::uint32_t sectors) {
    // Builds the whole disk in memory as zeros and writes it in one go; the size is sectors × 512
    // bytes, so 8192 sectors give a 4 MiB file and 6144 give 3 MiB.
    std::vector<char> disk(std::size_t(sectors) * 512, 0);
    // A type of 0 writes no partition entry and no boot signature either, so the file is zeros
    // from end to end, the "wiped" drive of the no-volume test.
    if (type != 0) {
        // 0x1BE is where the MBR's first 16-byte partition entry begins; byte 4 holds the
        // partition type, bytes 8–11 the first sector and bytes 12–15 the sector count.
        char* entry = disk.data() + 0x1BE;
        entry[4] = static_cast<char>(type);
        // Writes start and count least significant byte first, the MBR's little-endian order: a
        // start of 2048 (0x800) becomes the bytes 00 08 00 00.
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<char>(start >> (8 * i));
            entry[12 + i] = static_cast<char>(count >> (8 * i));
        }
        // The 0x55 0xAA signature in the last two bytes of sector 0 marks the sector as an MBR;
        // without it the entry above would not be taken as a partition table.
        disk[510] = 0x55;
        disk[511] = static_cast<char>(0xAA);
    }
    // The unnamed ofstream is destroyed at the end of this statement, which flushes and closes the
    // file before the test opens it as an image.
    std::ofstream(path, std::ios::binary).write(disk.data(), static_cast<std::streamsize>(disk.size()));
}

// Counts the messages shown so far that begin with lead; rfind(lead, 0) can only match at position
// 0, so it is a prefix test, used where a message continues with details the test does not fix.
int InformedStartingWith(const GuiHarness& h, const std::string& lead) {
    return static_cast<int>(std::count_if(h.answers.informed.begin(), h.answers.informed.end(),
                                          [&](const std::string& t) { return t.rfind(lead, 0) == 0; }));
}
}  // namespace

// Each test function gets a new GuiHarness from init() and loses it in cleanup(), so pages,
// session and recorded answers from one test never reach the next.
class VolumeListTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiHarness> h;

    // Drive page → parsing mode (advanced when asked) → volume list, on image.
    VolumeListPage* Open(const std::string& image, bool advanced = false) {
        // Adds the image on the drive page and presses Next; a disk with a partition table leads
        // to the parsing-mode page, which Open needs before it can choose the scan.
        auto* drivePage = qobject_cast<DriveSelectionPage*>(h->app->Page(PageKind::DriveSelection));
        drivePage->AddImage(QString::fromStdString(image));
        Next(drivePage);
        auto* modes = qobject_cast<PartitionScanPage*>(h->app->Current());
        // An image that does not lead to the parsing-mode page yields null here, and each caller
        // fails on QVERIFY(page).
        if (!modes) return nullptr;
        // The sector search must be chosen before Next, since Next on the mode page is what starts
        // the volume list and its scan.
        if (advanced) modes->findChild<QRadioButton*>("advanceScan")->click();
        Next(modes);
        auto* page = qobject_cast<VolumeListPage*>(h->app->Current());
        // Only the sector search is waited for; after the table scan the tests read the list's
        // rows as soon as Open returns.
        if (page && advanced) {
            QSignalSpy done(page, &VolumeListPage::scanFinished);
            if (!done.wait(30000)) return nullptr;
        }
        return page;
    }

private slots:
    // QtTest calls init() before every test function and cleanup() after it.
    void init() { h = std::make_unique<GuiHarness>(); }
    // Resetting destroys the application with all its pages before the next test builds its own.
    void cleanup() { h.reset(); }

    // Runs the table scan on the two-partition mbr-fat image and checks the rows, the widgets
    // shown and hidden, a refused Next, and how custom settings change the entry handed on.
    void TheTableScanListsTheVolumes() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        VolumeListPage* page = Open(image);
        QVERIFY(page);
        QTreeWidget* list = page->List();
        QStringList headers;
        for (int c = 0; c < list->columnCount(); ++c) headers << list->headerItem()->text(c);
        QCOMPARE(headers, QStringList({"No.", "File system", "Size", "Start sector"}));
        // Numbered from 1 as `tarnwell volumes` numbers them, sizes with their unit.
        QCOMPARE(list->topLevelItemCount(), 2);
        // The first partition: FAT16, 20 MiB, starting at sector 2048.
        QCOMPARE(Row(list, 0), QStringList({"1", "FAT16", "20.00 MiB", "2048"}));
        QCOMPARE(Row(list, 1).mid(0, 2), QStringList({"2", "FAT32"}));
        QVERIFY(Row(list, 1)[2].endsWith(" MiB"));
        // The second partition starts right after the first: 2048 + 20 MiB / 512 = 2048 + 40960 =
        // 43008.
        QCOMPARE(Row(list, 1)[3], QString("43008"));
        QCOMPARE(Find<QLabel>(page, "status")->text(), QString("Select a volume and press Next."));
        // With volumes listed, the no-volume hint and the whole-drive raw button stay hidden; the
        // no-volume test below shows them.
        QVERIFY(Find<QWidget>(page, "noVolumeHint")->isHidden() && Find<QWidget>(page, "rawWholeDrive")->isHidden());
        QVERIFY(Find<QWidget>(page, "addCustomVolume")->isHidden());
        QVERIFY(Find<QWidget>(page, "progress")->isHidden() && Find<QWidget>(page, "stop")->isHidden());
        QVERIFY(Find<QCheckBox>(page, "customSettings")->isEnabled());
        // The custom fields can be seen but not edited until "customSettings" is ticked.
        QVERIFY(!Find<QWidget>(page, "customGroup")->isEnabled());
        QVERIFY(Find<QWidget>(page, "filterEntries")->isEnabled());

        // Nothing selected.
        Next(page);
        QCOMPARE(h->Count("Select a volume in the list first."), 1);
        QCOMPARE(h->app->Current(), page);

        // Selecting shows the row in the custom fields; a click picks its kind.
        list->setCurrentItem(list->topLevelItem(0));
        // setCurrentItem alone selects the row; the emitted itemClicked is what fills the selected
        // number, the sector fields and the "treatAs" kind from it.
        emit list->itemClicked(list->topLevelItem(0), 0);
        QCOMPARE(Find<QLabel>(page, "selectedVolume")->text(), QString("1"));
        auto* start = Find<SectorEdit>(page, "startSector");
        auto* end = Find<SectorEdit>(page, "endSector");
        QCOMPARE(start->Value(), std::int64_t(2048));
        // The end sector is inclusive: 2048 + 20 × 2048 − 1 = 43007, as 20 MiB is 40960 sectors of
        // 512 bytes.
        QCOMPARE(end->Value(), std::int64_t(2048 + 20 * 2048 - 1));
        QCOMPARE(Find<QComboBox>(page, "treatAs")->currentText(), QString("FAT16"));

        // Custom settings change the entry handed on, and unticking them restores it.
        Find<QCheckBox>(page, "customSettings")->click();
        QVERIFY(Find<QWidget>(page, "customGroup")->isEnabled());
        Find<QComboBox>(page, "treatAs")->setCurrentText("NTFS");
        start->SetValue(4096);
        // The valid end is kept so it can be put back once the refused case has been checked.
        const std::int64_t end0 = end->Value();
        end->SetValue(4000);  // before the start: refused
        Next(page);
        QCOMPARE(h->app->Current(), page);
        // Matched as a prefix, since the message may go on after this sentence.
        QCOMPARE(InformedStartingWith(*h, "The end sector is before the start sector."), 1);
        end->SetValue(end0);
        Next(page);
        // The custom kind reaches the session as "ntfs" in lower case, while the listed kind is
        // handed on as shown ("FAT16", checked below).
        QCOMPARE(h->app->session.selectedVolume.fileSystem, std::string("ntfs"));
        QCOMPARE(h->app->session.selectedVolume.startSector, std::int64_t(4096));
        auto* mode = qobject_cast<RecoveryModePage*>(h->app->Current());
        QVERIFY(mode);
        // The deep mode is offered for NTFS, the kind chosen in the custom fields.
        QVERIFY(!Find<QWidget>(mode, "deep")->isHidden());
        Back(mode);
        // Back only schedules the page for deferred deletion; posting the DeferredDelete events
        // now destroys it, so the list page is current again before the next click.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Unticking custom settings drops the custom kind and start, so Next hands on the table's
        // entry again.
        Find<QCheckBox>(page, "customSettings")->click();
        Next(page);
        QCOMPARE(h->app->session.selectedVolume.fileSystem, std::string("FAT16"));
        QCOMPARE(h->app->session.selectedVolume.startSector, std::int64_t(2048));
    }

    // Treating a listed volume as RAW goes from the list straight to the raw recovery page,
    // without the recovery mode page.
    void RawAndUnknownVolumes() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        VolumeListPage* page = Open(image);
        QVERIFY(page);
        QTreeWidget* list = page->List();
        list->setCurrentItem(list->topLevelItem(1));
        Find<QCheckBox>(page, "customSettings")->click();
        Find<QComboBox>(page, "treatAs")->setCurrentText("RAW");
        Next(page);
        QCOMPARE(h->app->session.selectedVolume.fileSystem, std::string("RAW"));
        QCOMPARE(h->app->Current()->Kind(), PageKind::RawRecovery);
        QVERIFY(qobject_cast<RawRecoveryPage*>(h->app->Current()));
        // Back from the raw recovery page and the flushed deferred delete leave the list page
        // current when cleanup destroys the harness.
        Back(h->app->Current());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A table entry over no file system we know is listed as Unknown and
    // leads to raw recovery only, unless the user says what to treat it as.
    void AnUnknownVolumeIsNamedAndOffersRawRecoveryOnly() {
        // The image lives in the harness's own temporary folder.
        const fs::path image = h->dir / "linux-over-zeros.img";
        // One type-0x83 partition of 2048 sectors (1 MiB) at sector 2048 on an 8192-sector (4 MiB)
        // disk, with zeros where its file system would be.
        MbrOverZeros(image, 0x83, 2048, 2048, 8192);
        VolumeListPage* page = Open(image.string());
        QVERIFY(page);
        QTreeWidget* list = page->List();
        QCOMPARE(list->topLevelItemCount(), 1);
        // A partition no parser recognises is listed as "Unknown"; 2048 sectors × 512 bytes is the
        // 1.00 MiB shown.
        QCOMPARE(Row(list, 0), QStringList({"1", "Unknown", "1.00 MiB", "2048"}));
        list->setCurrentItem(list->topLevelItem(0));
        Next(page);
        auto* mode = qobject_cast<RecoveryModePage*>(h->app->Current());
        QVERIFY(mode);
        // For the unknown kind, raw recovery is chosen already and the standard mode cannot be
        // picked.
        QVERIFY(Find<QRadioButton>(mode, "raw")->isChecked());
        QVERIFY(!Find<QRadioButton>(mode, "standard")->isEnabled());
        Back(mode);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page));
        // Naming a kind in the custom settings lets the unknown volume go on to the recovery mode
        // page.
        Find<QCheckBox>(page, "customSettings")->click();
        Find<QComboBox>(page, "treatAs")->setCurrentText("FAT16");
        Next(page);
        QVERIFY(qobject_cast<RecoveryModePage*>(h->app->Current()));
        // The sector count from the partition table is handed on, not one derived from the chosen
        // kind.
        QCOMPARE(h->app->session.selectedVolume.sectorCount, std::uint64_t(2048));
    }

    // No volume at all: the page says so and offers to carve the whole drive,
    // handing on a selection the raw recovery page can carve.
    void NoVolumeOffersRawRecoveryOfTheWholeDrive_data() {
        // The test runs once per row: with the table scan and with the sector search.
        QTest::addColumn<bool>("advanced");
        QTest::newRow("table scan") << false;
        QTest::newRow("sector search") << true;
    }
    void NoVolumeOffersRawRecoveryOfTheWholeDrive() {
        QFETCH(bool, advanced);
        const fs::path image = h->dir / "wiped.img";
        // A type of 0 writes no partition table, so the whole 6144 × 512 = 3 MiB file is zeros.
        MbrOverZeros(image, 0, 0, 0, 6144);  // 3 MiB of zeros
        // A photo left 1 MiB in, where no file system names it any more.
        std::ifstream in(std::string(TARNWELL_TEST_IMAGES) + "/carve/sample.jpg", std::ios::binary);
        // Reads the whole photo into a string through stream iterators.
        const std::string photo{std::istreambuf_iterator<char>(in), {}};
        // Makes sure the sample photo was read, so the carving checks below have something to
        // find.
        QVERIFY(photo.size() > 1000);
        {
            // Opening with both in and out keeps the file's existing 3 MiB; out alone would
            // truncate it to nothing.
            std::fstream disk(image, std::ios::binary | std::ios::in | std::ios::out);
            // The photo is written at byte 1 MiB (sector 2048); the stream is closed at the end of
            // this block, so the bytes are in the file before the scan reads it.
            disk.seekp(1 << 20);
            disk.write(photo.data(), static_cast<std::streamsize>(photo.size()));
        }
        VolumeListPage* page = Open(image.string(), advanced);
        QVERIFY(page);
        QCOMPARE(page->List()->topLevelItemCount(), 0);
        auto* hint = Find<QLabel>(page, "noVolumeHint");
        auto* raw = Find<QPushButton>(page, "rawWholeDrive");
        // With an empty list, the hint and the whole-drive raw button are shown and the button can
        // be pressed.
        QVERIFY(!hint->isHidden() && !raw->isHidden() && raw->isEnabled());
        QVERIFY(hint->text().startsWith("No volume was found on this drive."));
        QCOMPARE(raw->text(), QString("Raw recovery of the whole drive"));
        Next(page);
        // Next with nothing listed says no volume was found and stays on the page.
        QVERIFY(h->answers.informed.back().rfind("No volume was found.", 0) == 0);
        QCOMPARE(h->app->Current(), page);

        // The button goes straight to raw recovery, with the whole drive as the selected volume.
        QTest::mouseClick(raw, Qt::LeftButton);
        QVERIFY(qobject_cast<RawRecoveryPage*>(h->app->Current()));
        const VolumeEntry& v = h->app->session.selectedVolume;
        QCOMPARE(v.fileSystem, std::string("RAW"));
        QCOMPARE(v.startSector, std::int64_t(0));
        QCOMPARE(v.sectorSize, std::uint32_t(512));
        // The count is the file's size in 512-byte sectors: 3 MiB / 512 = 6144, and SizeBytes
        // gives 6144 × 512 = 3 << 20 again.
        QCOMPARE(v.sectorCount, std::uint64_t(6144));
        QCOMPARE(v.SizeBytes(), std::uint64_t(3) << 20);
        QCOMPARE(v.sizeText, std::string("3  MB"));
        // And it finds the photo, whole, where it lies.
        auto* rawPage = qobject_cast<RawRecoveryPage*>(h->app->Current());
        QSignalSpy carved(rawPage, &RawRecoveryPage::runFinished);
        // The "parse" button starts carving; counting first covers a run that finished before
        // wait() began.
        QTest::mouseClick(Find<QPushButton>(rawPage, "parse"), Qt::LeftButton);
        QVERIFY(carved.count() > 0 || carved.wait(20000));
        const std::vector<CarvedItem> items = rawPage->Job().Items();
        QCOMPARE(items.size(), std::size_t(1));
        QCOMPARE(items.front().extension, std::string("jpg"));
        // The photo is found at its byte offset (1 << 20) and at its full length, so it was carved
        // whole.
        QCOMPARE(items.front().start, std::int64_t(1) << 20);
        QCOMPARE(items.front().length, std::int64_t(photo.size()));
    }

    // Stepping down from 1 twice ends at 0, not −1, and a step up from there gives 1.
    void TheSpinsStopAtZero() {
        SectorEdit edit;
        edit.SetValue(1);
        edit.stepBy(-1);
        edit.stepBy(-1);
        QCOMPARE(edit.Value(), std::int64_t(0));
        edit.stepBy(1);
        QCOMPARE(edit.Value(), std::int64_t(1));
    }

    // The sector search reports its end from a worker thread; QTRY_COMPARE keeps the event loop
    // running until the summary message arrives.
    void TheAdvancedScanRunsOnAWorker() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        VolumeListPage* page = Open(image, true);
        QVERIFY(page);
        QTRY_COMPARE(InformedStartingWith(*h, "The search is done:"), 1);
        // The search may find more volumes than the table's two, hence "at least".
        QVERIFY(page->List()->topLevelItemCount() >= 2);
        QVERIFY(page->NextButton()->isEnabled() && page->BackButton()->isEnabled());
        // Adding a custom volume is possible once the search is over; after the table scan the
        // button stays hidden.
        QVERIFY(Find<QWidget>(page, "addCustomVolume")->isEnabled());
        // A custom volume goes at the top and is selected.
        QTest::mouseClick(Find<QWidget>(page, "addCustomVolume"), Qt::LeftButton);
        QCOMPARE(page->List()->topLevelItem(0)->text(1), QString("Custom"));
        QCOMPARE(page->List()->currentItem(), page->List()->topLevelItem(0));
        QVERIFY(Find<QCheckBox>(page, "customSettings")->isChecked());
    }

    // Stop during the search for volumes: what is listed is only part of the disk's, and the page says so.
    void AStoppedAdvancedScanSaysItStopped() {
        // A 64 GiB file is made by extending an empty file: it reads as zeros and takes far longer
        // to search than the test waits, so Stop always lands mid-search.
        const fs::path image = h->dir / "big.img";
        std::ofstream(image).close();
        fs::resize_file(image, std::uintmax_t(64) << 30);  // sparse: read as zeros, far longer than the test
        auto* drivePage = qobject_cast<DriveSelectionPage*>(h->app->Page(PageKind::DriveSelection));
        drivePage->AddImage(QString::fromStdString(image.string()));
        Next(drivePage);
        auto* modes = qobject_cast<PartitionScanPage*>(h->app->Current());
        QVERIFY(modes);
        modes->findChild<QRadioButton*>("advanceScan")->click();
        Next(modes);
        auto* page = qobject_cast<VolumeListPage*>(h->app->Current());
        QVERIFY(page);
        QSignalSpy done(page, &VolumeListPage::scanFinished);
        // Stop is pressed right away; the scanFinished spy still fires, and the count check covers
        // a signal sent before wait() began.
        QTest::mouseClick(Find<QPushButton>(page, "stop"), Qt::LeftButton);
        QVERIFY(done.count() > 0 || done.wait(30000));
        // No "search is done" summary is given for a stopped search; the stop message takes its
        // place.
        QCOMPARE(InformedStartingWith(*h, "The search is done:"), 0);
        QCOMPARE(h->Count("Searching stopped before the end. Only the volumes found until then are listed."), 1);
        QVERIFY(page->BackButton()->isEnabled());
    }

    // Goes from the volume list through the recovery mode page to the results, saves DCIM, then
    // steps Back to the drive page and checks the list page is freed once.
    void TheWholeRoadFromADiskImageToSavedFiles() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        VolumeListPage* page = Open(image);
        QVERIFY(page);
        // Spies on the list page's destruction, checked once the road has been walked back.
        QSignalSpy listGone(page, &QObject::destroyed);
        page->List()->setCurrentItem(page->List()->topLevelItem(0));
        Next(page);
        auto* mode = qobject_cast<RecoveryModePage*>(h->app->Current());
        QVERIFY(mode);
        // The recovery mode page keeps the kind of page it came from.
        QCOMPARE(mode->parentPageKind, PageKind::VolumeList);
        // FAT16 gets no deep mode, unlike NTFS in the test above.
        QVERIFY(Find<QWidget>(mode, "deep")->isHidden());
        Next(mode);
        auto* results = qobject_cast<ScanResultsPage*>(h->app->Current());
        QVERIFY(results);
        QSignalSpy finished(results, &ScanResultsPage::scanFinished);
        QVERIFY(finished.count() > 0 || finished.wait(10000));
        QCOMPARE(h->app->session.selectedVolume.startSector, std::int64_t(2048));
        TempDir out;
        results->findChild<QLineEdit*>("outputFolder")->setText(QString::fromStdString(out.path().string()));
        CheckTree* tree = results->Tree();
        // The first child of the tree's root is taken as DCIM on this image; checking it selects
        // it for saving.
        TreeItem dcim = tree->Children(tree->GetRootItem()).front();
        tree->SetCheck(dcim, true);
        QSignalSpy saved(results, &ScanResultsPage::workFinished);
        QTest::mouseClick(results->findChild<QPushButton*>("save"), Qt::LeftButton);
        QVERIFY(saved.wait(10000));
        QVERIFY(fs::exists(out / "DCIM/100CANON/IMG_0001.JPG"));
        QCOMPARE(h->app->Current()->Kind(), PageKind::SaveEnd);
        // Back from the save end page leads to the results page, not further back.
        Back(h->app->Current());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(results));
        // Back to the volume list and back again frees the pages once.
        Back(results);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Back(mode);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(h->app->Current(), page);
        Back(page);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Back from the list page destroys it exactly once, and the application no longer holds a
        // page of that kind.
        QCOMPARE(listGone.count(), 1);
        QCOMPARE(h->app->Page(PageKind::VolumeList), nullptr);
    }
};

TARNWELL_QTEST_MAIN(VolumeListTest)
#include "VolumeListTest.moc"
