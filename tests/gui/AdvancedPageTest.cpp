// The advanced input page: its lists and texts per file-system kind on the
// committed images, the hand-over to the results page, Pause and Stop keeping
// what was found, Back while the finder still reads, and the refusals.

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QLineEdit>
#include <QSignalSpy>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/ByteView.h"
#include "device/MemoryReader.h"
#include "gui/AdvancedInputPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/ScanResultsPage.h"
#include "GuiTestSupport.h"
#include "partition/FatBootSector.h"
#include "support/ImageListing.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;

namespace {

// Returns an empty vector when ImagePath finds no such image, and each caller skips its test on
// empty; otherwise it holds the whole file's bytes.
std::vector<std::uint8_t> LoadImage(const std::string& name) {
    const std::string path = ImagePath(name);
    if (path.empty()) return {};
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Where the intact image's own boot sector puts its tables, cluster size and heap.
struct Truth {
    // Byte offsets from the start of the volume: one per FAT copy in table order, or the MFT's
    // start for NTFS.
    std::vector<std::uint64_t> tables;
    std::uint32_t clusterValue = 0;  // sectors per cluster, exFAT its shift
    // Byte offset of the exFAT cluster heap; stays 0 for the other kinds.
    std::uint64_t heap = 0;
};

// Reads only the first 512 bytes, so it must run before a test zeroes the boot sector. For NTFS,
// 512 bytes per sector and 8 sectors per cluster give 4096-byte clusters, so MFT cluster 4 lands
// at byte 16384 and clusterValue is 8. If a FAT boot sector does not parse, tables stay empty and
// the caller's check fails.
Truth TruthOf(const std::vector<std::uint8_t>& image, TableKind kind) {
    Truth t;
    ByteView boot(image.data(), 512);
    if (kind == TableKind::Ntfs) {
        const std::uint64_t cluster = std::uint64_t(boot.Le16(0x0B)) * boot.U8(0x0D);
        t.tables = {boot.Le64(0x30) * cluster};
        t.clusterValue = static_cast<std::uint32_t>(cluster / 512);
    } else if (kind == TableKind::ExFat) {
        // exFAT keeps sizes as powers of two: byte 108 is the bytes-per-sector shift, 109 the
        // sectors-per-cluster shift, 110 the number of FATs, and 80, 84 and 88 the FAT offset, FAT
        // length and heap offset in sectors.
        const unsigned bps = boot.U8(108);
        const std::uint64_t fat = std::uint64_t(boot.Le32(80)) << bps;
        t.tables = {fat};
        if (boot.U8(110) == 2) t.tables.push_back(fat + (std::uint64_t(boot.Le32(84)) << bps));
        // Cluster size as a power of two in 512-byte units: a shift of 12 with a cluster shift of
        // 0 gives 12 + 0 - 9 = 3, so 2^3 sectors.
        t.clusterValue = bps + boot.U8(109) - 9;
        t.heap = std::uint64_t(boot.Le32(88)) << bps;
    } else if (auto p = ParseFatBootSector(boot)) {
        // Copy i starts i whole FAT lengths after the first; sectorsPerFat times bytesPerSector is
        // one FAT's length in bytes.
        for (unsigned i = 0; i < p->fatCount; ++i)
            t.tables.push_back(p->FatOffset() + std::uint64_t(i) * p->sectorsPerFat * p->bytesPerSector);
        t.clusterValue = p->bytesPerSector * p->sectorsPerCluster / 512;
    }
    return t;
}

// A reader that holds every read from gateAt on until released, so that a
// test can act while the finder is inside a read.
class GateReader final : public SectorReader {
public:
    // The length is set from the bytes, so the finder knows the volume's end without Open.
    GateReader(std::vector<std::uint8_t> bytes, std::uint64_t gateAt) : bytes_(std::move(bytes)), gateAt_(gateAt) {
        SetLength(bytes_.size());
    }
    bool Open(const std::string&) override { return true; }

    // True once any read has hit the gate, false on timeout. held_ is never cleared, so later
    // calls return at once.
    bool WaitUntilHeld(int ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return held_; });
    }
    // Opens the gate for good: every held read and every later read goes through.
    void Release() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Counts reads currently inside ReadRaw, including those waiting at the gate.
    int ReadsInFlight() const { return inFlight_.load(); }

protected:
    // Gates any read whose end passes gateAt. With gateAt at 1 MiB, a 4096-byte read starting 2048
    // bytes before it is held. The notify wakes WaitUntilHeld, and the read then waits on the same
    // condition variable until Release sets open_.
    RawResult ReadRaw(std::uint64_t position, void* destination, std::size_t count) override {
        ++inFlight_;
        if (position + count > gateAt_) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
        }
        // Clamps the copy to the bytes held, giving 0 at or past the end; a short copy is reported
        // as EndOfData.
        std::size_t n = position < bytes_.size() ? std::min<std::size_t>(count, bytes_.size() - position) : 0;
        std::memcpy(destination, bytes_.data() + position, n);
        // Decremented only after the copy, so ReadsInFlight reaching 0 means no read still touches
        // the reader.
        --inFlight_;
        return {n == count ? RawStatus::Ok : RawStatus::EndOfData, n};
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t gateAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // held_ is set by the first gated read and open_ by Release; both are read and written under
    // mutex_.
    bool held_ = false, open_ = false;
    // Atomic because the test thread reads it while the finder's thread changes it.
    std::atomic<int> inFlight_{0};
};

// 8 MiB holding FAT32 table heads at 4 KiB and at 3 MiB.
std::vector<std::uint8_t> TwoFat32Heads() {
    // Zeros except for two table heads. The one at 4 KiB lies in the first MiB, and the one at 3
    // MiB lies past a 1 MiB gate, so a search stopped at the gate has seen only the first.
    std::vector<std::uint8_t> disk(8u << 20, 0);
    // The two entries a FAT32 table begins with.
    const std::uint8_t head[8] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    for (std::uint64_t at : {4096ull, 3ull << 20}) std::memcpy(disk.data() + at, head, 8);
    return disk;
}

// Item texts in list order.
QStringList Items(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
    return out;
}

// Fills up to two %d fields; b defaults to 0 for messages that have only one. Values go through
// int to match %d, and the text is cut at 400 characters.
std::string Filled(const char* format, std::size_t a, std::size_t b = 0) {
    char text[400];
    std::snprintf(text, sizeof text, format, static_cast<int>(a), static_cast<int>(b));
    return text;
}

// The text expected whenever the session holds no reader.
const char* const kRestart = "The drive or image is no longer open. Go Back to the first page and choose it again.";

}  // namespace

// h is rebuilt for each test by init. page is a QPointer, so it turns null once the page object is
// deleted, which the Back test relies on.
class AdvancedPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiHarness> h;
    QPointer<AdvancedInputPage> page;

    // Fills the session as the earlier wizard pages would. 8 MiB of bytes gives size text "8  MB"
    // and 16384 sectors. A null reader gives size 0. max is the text as typed into the mode page's
    // field.
    void Select(const std::string& fileSystem, std::unique_ptr<SectorReader> reader, const char* max = "3") {
        ScanSession& s = h->app->session;
        const std::uint64_t bytes = reader ? reader->fileLength() : 0;
        s.reader = std::move(reader);
        s.selectedVolume = {};
        s.selectedVolume.fileSystem = fileSystem;
        s.selectedVolume.location = "1";
        s.selectedVolume.sizeText = std::to_string(bytes >> 20) + "  MB";
        s.selectedVolume.sectorCount = bytes / 512;
        s.recoveryMode = RecoveryMode::Advanced;
        s.maxFileSystems = max;
    }

    // Opens the page over the session as Select left it; waits for the search when asked.
    void OpenPage(bool wait = true) {
        // The spy is made before Open, so a searchFinished emitted during Open is still counted;
        // the count check covers a search that ended before wait is called.
        page = new AdvancedInputPage(*h->app);
        QSignalSpy finished(page.data(), &AdvancedInputPage::searchFinished);
        h->app->Open(h->app->Page(PageKind::DriveSelection), page);
        if (wait) QVERIFY(finished.count() > 0 || finished.wait(30000));
    }

    template <typename T>
    T* W(const char* name) const { return Find<T>(page, name); }

private slots:
    void init() { h = std::make_unique<GuiHarness>(); }
    // The page pointer is cleared before the harness, which owns the page, is destroyed.
    void cleanup() {
        page = nullptr;
        h.reset();
    }

    // Each row names a committed image, the file-system text the session reports, its TableKind,
    // whether to zero the primary boot sector, and the typed maximum. The lowercase "fat32" row
    // expects the same lists as "FAT32".
    void ThePageShowsWhatTheFindersFoundPerKind_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("zeroBoot");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("message");  // %d: tables found (exFAT: then heaps)
        QTest::addColumn<QString>("status");
        const QString choose = ". Choose in the list (the first is the most likely) and press Next.";
        const QString done = "The search is done. Choose in the lists and press Next.";
        const QString fat = "Candidates for the start of the FAT: %d" + choose;
        // The backup boot sector gives the cluster size when the primary is gone.
        QTest::newRow("FAT32, boot zeroed") << "fat32-card" << "FAT32" << int(TableKind::Fat32) << true << "3"
                                            << "Where the FAT may begin:" << fat << done;
        QTest::newRow("FAT32, at most one") << "fat32-card" << "fat32" << int(TableKind::Fat32) << false << "1"
                                            << "Where the FAT may begin:" << fat << done;
        QTest::newRow("FAT16") << "fat16-stick" << "FAT16" << int(TableKind::Fat16) << false << "3"
                               << "Where the FAT may begin:" << fat << done;
        // FAT12 takes FAT16's row, its own 12-bit signature, and 0 counts as 3.
        QTest::newRow("FAT12, maximum 0") << "fat12-floppy" << "FAT12" << int(TableKind::Fat12) << false << "0"
                                          << "Where the FAT may begin:" << fat << done;
        QTest::newRow("exFAT") << "exfat-4k" << "exFAT" << int(TableKind::ExFat) << false << "3"
                               << "Where the FAT may begin:"
                               << "Candidates for the start of the FAT: %d; for the cluster heap: %d. "
                                  "Choose one of each (the first is the most likely) and press Next."
                               << done;
        QTest::newRow("NTFS, boot zeroed") << "ntfs-4k" << "NTFS" << int(TableKind::Ntfs) << true << "3"
                                           << "Where the MFT may begin:"
                                           << "Candidates for the start of the MFT: %d" + choose << done;
    }

    void ThePageShowsWhatTheFindersFoundPerKind() {
        QFETCH(QString, image);
        QFETCH(QString, fileSystem);
        QFETCH(int, kind);
        QFETCH(bool, zeroBoot);
        QFETCH(QString, max);
        QFETCH(QString, label);
        QFETCH(QString, message);
        QFETCH(QString, status);
        std::vector<std::uint8_t> bytes = LoadImage(image.toStdString());
        // Missing committed images skip the row rather than failing it.
        if (bytes.empty()) QSKIP("image not committed");
        UnchangedGuard unchanged(ImagePath(image.toStdString()));
        const auto k = static_cast<TableKind>(kind);
        Truth truth = TruthOf(bytes, k);
        QVERIFY(!truth.tables.empty());
        if (zeroBoot) std::memset(bytes.data(), 0, 512);
        // Only as many tables as the maximum allows are expected: the "1" row expects the first
        // FAT32 copy alone, and the "0" row counts as 3.
        const std::size_t limit = static_cast<std::size_t>(CandidateLimit(max.toInt()));
        if (truth.tables.size() > limit) truth.tables.resize(limit);
        Select(fileSystem.toStdString(), std::make_unique<MemoryReader>(bytes), max.toLatin1().constData());
        OpenPage();

        QCOMPARE(W<QLabel>("tableLabel")->text(), label);
        QCOMPARE(page->Found()->tables, truth.tables);
        // Best first, as byte and sector of the volume, with the score `tarnwell candidates` gives.
        const QStringList tables = Items(W<QComboBox>("tables"));
        QCOMPARE(tables.size(), int(truth.tables.size()));
        const auto& evidence = page->Found()->tableEvidence;
        for (std::size_t i = 0; i < truth.tables.size(); ++i) {
            // For a table at byte 16384, the item reads "1. at byte 16384 (sector 32)". The score
            // is appended only for entries that have evidence.
            QString expected = QString("%1. at byte %2 (sector %3)").arg(i + 1).arg(truth.tables[i]).arg(truth.tables[i] / 512);
            if (i < evidence.size()) expected += QString(", score %1").arg(evidence[i].Score());
            QCOMPARE(tables[int(i)], expected);
        }
        // The boot's (or its backup's) value leads the cluster list; the list holds each value once.
        const QStringList clusters = Items(W<QComboBox>("clusters"));
        const bool exfat = k == TableKind::ExFat;
        QVERIFY2(clusters.value(0).startsWith(exfat ? QString("2^%1 = ").arg(truth.clusterValue)
                                                     : QString("%1 sectors (").arg(truth.clusterValue)),
                 qPrintable(clusters.value(0)));
        // A set of the texts as large as the list shows that no value appears twice.
        QCOMPARE(QSet<QString>(clusters.begin(), clusters.end()).size(), clusters.size());
        for (const char* list : {"tables", "clusters"}) QCOMPARE(W<QComboBox>(list)->currentIndex(), 0);

        QVERIFY(W<QLabel>("clusterLabel")->isVisible());
        QVERIFY(W<QComboBox>("clusters")->isVisible());
        // The heap widgets show only for exFAT.
        QCOMPARE(W<QLabel>("heapLabel")->isVisible(), exfat);
        QCOMPARE(W<QComboBox>("heaps")->isVisible(), exfat);
        const std::size_t heaps = page->Found()->heaps.size();
        if (exfat) {
            QVERIFY(heaps > 0);
            QCOMPARE(page->Found()->heaps.front(), truth.heap);
            QVERIFY(W<QComboBox>("heaps")->itemText(0).startsWith(QString("1. at byte %1 (sector ").arg(truth.heap)));
            QCOMPARE(W<QComboBox>("heaps")->count(), int(heaps));
        } else {
            QCOMPARE(W<QComboBox>("heaps")->count(), 0);
        }
        // The message appears exactly once. Filled gives the table count and then the heap count;
        // the one-field messages ignore the second.
        QCOMPARE(h->Count(Filled(message.toLatin1().constData(), truth.tables.size(), heaps)), 1);
        QCOMPARE(W<QLabel>("status")->text(), status);
        QVERIFY(page->NextButton()->isEnabled());
        QVERIFY(page->BackButton()->isEnabled());
        // Once the search is done, its progress and control widgets are hidden.
        for (const char* name : {"progress", "pause", "resume", "stop"}) QVERIFY2(W<QWidget>(name)->isHidden(), name);
    }

    void NextHandsThePicksToTheResultsPageWhichListsTheFiles() {
        std::vector<std::uint8_t> bytes = LoadImage("fat32-card");
        if (bytes.empty()) QSKIP("image not committed");
        UnchangedGuard unchanged(ImagePath("fat32-card"));
        // With the boot sector zeroed, only the advanced search can find the FAT.
        std::memset(bytes.data(), 0, 512);
        // Clearing parserMaker makes the scan use the real parsers, so the file tree is real.
        h->app->parserMaker = nullptr;  // the real parsers
        Select("FAT32", std::make_unique<MemoryReader>(bytes), "4");
        // The road from the recovery mode page, as the user takes it.
        auto* mode = new RecoveryModePage(*h->app, PageKind::VolumeList);
        h->app->Open(h->app->Page(PageKind::DriveSelection), mode);
        mode->findChild<QRadioButton*>("advanced")->click();
        mode->findChild<QLineEdit*>("maxFileSystems")->setText("4");
        QTest::mouseClick(mode->NextButton(), Qt::LeftButton);
        // Next on the mode page must have opened the advanced page.
        page = qobject_cast<AdvancedInputPage*>(h->app->Current());
        QVERIFY(page);
        QSignalSpy finished(page.data(), &AdvancedInputPage::searchFinished);
        QVERIFY(finished.count() > 0 || finished.wait(30000));
        auto* clusters = W<QComboBox>("clusters");
        const QString firstCluster = clusters->itemText(0);

        // Next needs a pick in both lists.
        W<QComboBox>("tables")->setCurrentIndex(-1);
        // With no table picked, Next leaves the page in place.
        QTest::mouseClick(page->NextButton(), Qt::LeftButton);
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page.data()));
        W<QComboBox>("tables")->setCurrentIndex(0);

        QTest::mouseClick(page->NextButton(), Qt::LeftButton);
        auto* results = qobject_cast<ScanResultsPage*>(h->app->Current());
        QVERIFY(results);
        const AdvancedChoice& picks = h->app->session.advanced;
        // The typed "4" reaches the session as the maximum 4.
        QCOMPARE(picks.max, 4);
        QCOMPARE(picks.table, 0);
        QCOMPARE(picks.cluster, 0);
        QCOMPARE(picks.found.get(), page->Found().get());  // the scan does not search again
        // The mirrors hold the page's lists with the same picks, and stay hidden.
        for (auto [mirror, source] : {std::pair{"mirrorTables", "tables"}, std::pair{"mirrorClusters", "clusters"},
                                      std::pair{"mirrorHeaps", "heaps"}}) {
            // The results page carries hidden copies of the three lists, with the same items and
            // picks.
            auto* m = Find<QComboBox>(results, mirror);
            QCOMPARE(Items(m), Items(W<QComboBox>(source)));
            QCOMPARE(m->currentIndex(), W<QComboBox>(source)->currentIndex());
            QVERIFY(m->isHidden());
        }
        QCOMPARE(Find<QComboBox>(results, "mirrorClusters")->currentText(), firstCluster);

        QSignalSpy scanned(results, &ScanResultsPage::scanFinished);
        // The scan of the whole image may take up to 60 seconds.
        QVERIFY(scanned.count() > 0 || scanned.wait(60000));
        QCOMPARE(results->Job().Outcome(), ScanOutcome::Completed);
        CheckTree* tree = results->Tree();
        QStringList top;
        for (TreeItem c : tree->Children(tree->GetRootItem())) top << tree->GetItemText(c);
        // fls cuts very long names short, so its name need only begin ours.
        for (const auto& [path, entry] : ParseFls(ReadImageFile("fat32-card.fls"))) {
            // Only top-level names are checked against the tree's first level.
            if (path.find('/') != std::string::npos) continue;
            const QString name = QString::fromStdString(path);
            QVERIFY2(std::any_of(top.begin(), top.end(), [&](const QString& t) { return t.startsWith(name); }),
                     qPrintable(name + " not in " + top.join("|")));
        }

        // Back from the results shows this page again with its lists, which it still owns.
        QTest::mouseClick(results->BackButton(), Qt::LeftButton);
        // Back returns to the same page object, whose lists were not rebuilt.
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page.data()));
        QCOMPARE(Items(W<QComboBox>("clusters")).value(0), firstCluster);
    }

    void PauseHoldsTheSearchAndStopKeepsWhatWasFound() {
        // Reads stay open until one passes 1 MiB, so the finder is held inside its second MiB.
        auto* reader = new GateReader(TwoFat32Heads(), 1u << 20);
        Select("FAT32", std::unique_ptr<SectorReader>(reader));
        OpenPage(false);
        QSignalSpy finished(page.data(), &AdvancedInputPage::searchFinished);
        QVERIFY(reader->WaitUntilHeld(10000));  // the first MiB is searched, the second is being read
        // Pause is clicked while the read is held; Release then lets the read finish, and the
        // search halts at its next step.
        QTest::mouseClick(W<QPushButton>("pause"), Qt::LeftButton);
        reader->Release();
        QCOMPARE(W<QLabel>("status")->text(), QString("Paused. Press Resume to go on."));
        QVERIFY(!page->BackButton()->isEnabled());
        QVERIFY(!page->NextButton()->isEnabled());
        // Still paused, so no finish arrives within 300 ms.
        QVERIFY(!finished.wait(300));  // held at its next step, not done
        QVERIFY(page->Searching());

        QTest::mouseClick(W<QPushButton>("stop"), Qt::LeftButton);
        QCOMPARE(W<QLabel>("status")->text(), QString("Stopping. Please wait..."));
        // Back is enabled again as soon as Stop is pressed, before the search ends.
        QVERIFY(page->BackButton()->isEnabled());
        QVERIFY(finished.count() > 0 || finished.wait(10000));
        QVERIFY(page->Found()->stopped);
        // Only the head at 4096 was searched before the gate, so it is the sole table: sector 4096
        // / 512 = 8. The head at 3 MiB was never read.
        QCOMPARE(page->Found()->tables, std::vector<std::uint64_t>{4096});
        QCOMPARE(Items(W<QComboBox>("tables")), QStringList{"1. at byte 4096 (sector 8), score 0"});
        QVERIFY(W<QComboBox>("clusters")->count() > 0);
        QCOMPARE(h->Count("Candidates for the start of the FAT: 1. Choose in the list (the first is the most likely) "
                          "and press Next."),
                 1);
    }

    // Back frees the page; the finder that reports to it and reads through the
    // session's reader must have ended first (the ASan build sees it otherwise).
    void BackWaitsForTheFinderBeforeThePageGoes() {
        auto* reader = new GateReader(TwoFat32Heads(), 1u << 20);
        Select("FAT32", std::unique_ptr<SectorReader>(reader));
        auto* mode = new RecoveryModePage(*h->app, PageKind::VolumeList);
        h->app->Open(h->app->Page(PageKind::DriveSelection), mode);
        // Opened from the mode page so that Back has a page to return to.
        page = new AdvancedInputPage(*h->app);
        h->app->Open(mode, page);
        QVERIFY(reader->WaitUntilHeld(10000));
        // Stop is pressed while the finder's read is held at the gate.
        QTest::mouseClick(W<QPushButton>("stop"), Qt::LeftButton);
        {
            // Releases the gate 200 ms later from another thread. The jthread joins at the end of
            // the block.
            std::jthread release([reader] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                reader->Release();
            });
            // Back returns only after the finder has ended, so the count checked next is already 0
            // even though the read was held when Back was clicked.
            QTest::mouseClick(page->BackButton(), Qt::LeftButton);  // the read is still held meanwhile
            QCOMPARE(reader->ReadsInFlight(), 0);
        }
        // Runs the deferred deletes, after which the freed page must have nulled the QPointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.isNull());
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(mode));
    }

    // Two rows lack a reader, the FAT12 one included. The ext4 row has a reader but a kind the
    // advanced mode refuses.
    void WhatCannotBeSearchedSaysWhyAndLeavesBack_data() {
        QTest::addColumn<QString>("fileSystem");
        QTest::addColumn<bool>("reader");
        QTest::addColumn<QString>("message");
        QTest::newRow("no reader") << "FAT32" << false << kRestart;
        QTest::newRow("FAT12, no reader") << "FAT12" << false << kRestart;
        QTest::newRow("ext") << "ext4" << true
                             << "The advanced mode reads NTFS, FAT12, FAT16, FAT32 and exFAT volumes, not \"ext4\". "
                                "Go Back and choose another mode.";
    }

    void WhatCannotBeSearchedSaysWhyAndLeavesBack() {
        QFETCH(QString, fileSystem);
        QFETCH(bool, reader);
        QFETCH(QString, message);
        Select(fileSystem.toStdString(),
               reader ? std::make_unique<MemoryReader>(std::vector<std::uint8_t>(1 << 20)) : nullptr);
        OpenPage(false);
        QCOMPARE(h->Count(message.toStdString()), 1);
        QCOMPARE(W<QLabel>("status")->text(), message);
        QVERIFY(page->BackButton()->isEnabled());
        QVERIFY(!page->NextButton()->isEnabled());
        QVERIFY(!page->Searching());
        // Next is disabled, so clicking it leaves the page in place; Back still leaves.
        QTest::mouseClick(page->NextButton(), Qt::LeftButton);
        QCOMPARE(h->app->Current(), static_cast<WizardPage*>(page.data()));
        QTest::mouseClick(page->BackButton(), Qt::LeftButton);
        QVERIFY(h->app->Current() != page.data());
    }
};

TARNWELL_QTEST_MAIN(AdvancedPageTest)
#include "AdvancedPageTest.moc"
