// Renders every wizard page to a PNG, for the README and for looking at the
// pages without running the wizard: tarnwell-render-pages OUTPUT_FOLDER.

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/DisplayText.h"
#include "device/FileReader.h"
#include "device/MemoryReader.h"
#include "gui/AboutBox.h"
#include "gui/AdvancedInputPage.h"
#include "gui/DriveSelectionPage.h"
#include "gui/HelpWindow.h"
#include "gui/PartitionScanPage.h"
#include "gui/RawRecoveryPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/SaveEndPage.h"
#include "gui/ScanResultsPage.h"
#include "gui/SignatureSettingsBox.h"
#include "gui/VolumeInformationPage.h"
#include "gui/VolumeListPage.h"
#include "GuiTestSupport.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;

namespace {
// The fake tree with plausible times and attributes, for a picture worth showing.
class PictureParser final : public FakeParser {
public:
    using FakeParser::FakeParser;
    // Derives three times from the row id so rows differ but stay plausible. Row 5 gives day 6, a
    // first time of 14:14 and a third time of 18:41. The second time is the same date for every
    // row.
    DetailTexts FormatTimes(RowId row) const override {
        const int day = 1 + static_cast<int>(row % 27);
        return {FormatDateTimeText(2024, 6, day, 9 + static_cast<int>(row % 9), 14), FormatDateText(2024, 7, 2),
                FormatDateTimeText(2024, 6, day, 13 + static_cast<int>(row % 6), 41), "-A"};
    }
};

// Runs pending events first, so whatever was just set on the page shows in the grab. Prints
// "wrote" or "FAILED" with the path and returns whether the PNG could be written, which main folds
// into its exit code.
bool Save(QWidget* w, const QString& folder, const char* name) {
    QCoreApplication::processEvents();
    const QString path = folder + "/" + name + ".png";
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless the caller chose one, so the pages render without a
    // display. This must happen before QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    // Without an output folder there is nothing to write to; exit code 2 tells a usage error apart
    // from a failed shot (1).
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarnwell-render-pages OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creates the folder and any missing parents; an existing folder is left as it is.
    QDir().mkpath(out);
    TempDir machine;
    DriveListRoots roots = FakeMachine(machine);
    GuiHarness h(true, &roots);
    WizardApp& app = *h.app;
    QWidget* window = app.Window();
    window->resize(820, 560);
    bool ok = true;

    auto* drives = qobject_cast<DriveSelectionPage*>(app.Page(PageKind::DriveSelection));
    // The path is only a name shown in the list; nothing here opens it.
    drives->AddImage("/home/user/images/camera-card.img");
    // Highlights the first child of the second top-level row, so the picture shows a chosen drive.
    drives->Tree()->setCurrentItem(drives->Tree()->topLevelItem(1)->child(0));
    ok &= Save(window, out, "1-drive-selection");

    auto* modes = new PartitionScanPage(app, "/dev/sdb");
    // Each page is opened on top of another and later closed with Back, newest first, so the
    // wizard's stack stays in order for the next picture.
    app.Open(drives, modes);
    modes->findChild<QRadioButton*>("advanceScan")->click();
    modes->findChild<QCheckBox*>("customSetting")->click();
    ok &= Save(window, out, "2-parsing-mode");
    app.Back(modes);

    const std::string disk = ImagePath("mbr-fat");
    // The committed disk image may be absent; its picture is then skipped rather than failing the
    // run.
    if (!disk.empty()) {
        app.session.devicePath = disk;
        app.session.partitionScanMode = PartitionScanMode::Standard;
        auto* diskModes = new PartitionScanPage(app, disk);
        app.Open(drives, diskModes);
        auto* volumes = new VolumeListPage(app);
        app.Open(diskModes, volumes);
        volumes->List()->setCurrentItem(volumes->List()->topLevelItem(1));
        // setCurrentItem alone does not emit itemClicked, so the click is emitted by hand to make
        // the page react as it would to the user.
        emit volumes->List()->itemClicked(volumes->List()->topLevelItem(1), 0);
        ok &= Save(window, out, "2b-volume-list");
        app.Back(volumes);
        app.Back(diskModes);
    }

    {
        // A wiped card: no volume, and the offer to carve the whole of it.
        const std::string wiped = (machine / "wiped.img").string();
        // An empty file grown by resize_file reads as zeros: 64 MiB with no partition table and no
        // file system, so the volume list finds nothing.
        machine.Write("wiped.img", "");
        std::filesystem::resize_file(wiped, 64u << 20);
        app.session.devicePath = wiped;
        app.session.partitionScanMode = PartitionScanMode::Standard;
        auto* wipedModes = new PartitionScanPage(app, wiped);
        app.Open(drives, wipedModes);
        auto* none = new VolumeListPage(app);
        app.Open(wipedModes, none);
        ok &= Save(window, out, "2c-no-volume");
        app.Back(none);
        app.Back(wipedModes);
    }

    VolumeEntry card;
    card.fileSystem = "FAT32";
    card.rootPath = "/media/user/CARD";
    card.location = "/dev/sdb1";
    card.sizeText = "30432  MB";
    // The page keeps a pointer to card, which lives until main returns.
    auto* info = new VolumeInformationPage(app, &card);
    app.Open(drives, info);
    ok &= Save(window, out, "3-volume-information");

    // A volume no parser reads: only raw recovery.
    VolumeEntry unknown = card;
    unknown.fileSystem = "Unknown";
    app.session.selectedVolume = unknown;
    auto* rawOnly = new RecoveryModePage(app, PageKind::VolumeList);
    app.Open(info, rawOnly);
    ok &= Save(window, out, "4d-recovery-mode-raw-only");
    app.Back(rawOnly);
    // Back queues the page for deferred deletion; flushing those events now destroys it before the
    // next page is built.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    app.session.selectedVolume = card;
    auto* mode = new RecoveryModePage(app, PageKind::VolumeInformation);
    app.Open(info, mode);
    mode->findChild<QRadioButton*>("advanced")->click();
    ok &= Save(window, out, "4-recovery-mode");

    // The advanced input page over a card whose boot sector is gone, and over an exFAT stick.
    for (const auto& [image, fileSystem, name] :
         {std::tuple{"fat32-card", "FAT32", "4b-advanced-input"}, std::tuple{"exfat-4k", "exFAT", "4c-advanced-exfat"}}) {
        const std::string path = ImagePath(image);
        // A test image that is missing skips its picture.
        if (path.empty()) continue;
        std::ifstream in(path, std::ios::binary);
        std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
        // Only the FAT32 image has its first 512 bytes zeroed, the sector the comment above calls
        // the boot sector; the exFAT image is used as it is.
        if (std::strcmp(fileSystem, "FAT32") == 0) std::fill(bytes.begin(), bytes.begin() + 512, 0);
        // The whole image is served from memory. Assigning replaces, and frees, the reader of the
        // previous round.
        app.session.reader = std::make_unique<MemoryReader>(bytes);
        app.session.selectedVolume = {};
        app.session.selectedVolume.fileSystem = fileSystem;
        app.session.selectedVolume.location = "1";
        // The shift gives whole MiB, rounding down: an image of 3 MiB and 100 bytes shows as "3
        // MB".
        app.session.selectedVolume.sizeText = std::to_string(bytes.size() >> 20) + "  MB";
        app.session.volumeChosen = false;
        app.session.recoveryMode = RecoveryMode::Advanced;
        auto* advanced = new AdvancedInputPage(app);
        // The spy is made before Open, so a search that ends while the page opens is still
        // counted. The isEmpty check below then skips the wait.
        QSignalSpy searched(advanced, &AdvancedInputPage::searchFinished);
        app.Open(mode, advanced);
        if (searched.isEmpty()) searched.wait(30000);
        ok &= Save(window, out, name);
        app.Back(advanced);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Puts back the card volume and standard mode left over from before the advanced pages, ahead
    // of the results page.
    app.session.selectedVolume = card;
    app.session.recoveryMode = RecoveryMode::Standard;
    mode->findChild<QRadioButton*>("standard")->click();

    app.session.reader = std::make_unique<MemoryReader>(std::vector<std::uint8_t>(4096));
    // The plan runs on every parser parserMaker builds below. The fifth argument, set on IMG_0004
    // and IMG_0008 (i % 4 == 0), is the flag the preview test reads as deleted. The sizes 200000 +
    // i * 7919 keep every photo a different size.
    h.plan = [](FakeParser& p) {
        RowId dcim = p.Add(0, "DCIM", true);
        RowId canon = p.Add(dcim, "100CANON", true);
        for (int i = 1; i <= 9; ++i)
            p.Add(canon, "IMG_000" + std::to_string(i) + ".JPG", false, std::string(200000 + i * 7919, 'x'), i % 4 == 0);
        p.Add(canon, "MVI_0010.MOV", false, std::string(3 << 20, 'x'));
        p.Add(dcim, "MISC", true);
        RowId docs = p.Add(0, "Documents", true);
        p.Add(docs, "report.pdf", false, std::string(90000, 'x'));
        p.Add(docs, "notes.txt", false, "notes", true);
        p.Add(0, "$RECYCLE.BIN", true);
        p.Add(0, "autorun.inf", false, "[autorun]");
    };
    // Captures the harness by reference, so the plan read is the one set above. It is in force
    // until parserMaker is cleared for the real-parser pictures.
    app.parserMaker = [&h](const std::string&, ParserLinks links) {
        auto p = std::make_unique<PictureParser>(std::move(links));
        h.plan(*p);
        return p;
    };
    auto* results = new ScanResultsPage(app);
    QSignalSpy finished(results, &ScanResultsPage::scanFinished);
    app.Open(mode, results);
    if (finished.isEmpty()) finished.wait(10000);
    CheckTree* tree = results->Tree();
    // DCIM is added first at the top level, so it is the front child. Its first child is 100CANON,
    // whose second and third rows get ticked.
    TreeItem dcim = tree->Children(tree->GetRootItem()).front();
    tree->Expand(dcim, CheckTree::ExpandIt);
    TreeItem canon = tree->Children(dcim).front();
    tree->Expand(canon, CheckTree::ExpandIt);
    tree->SetCheck(tree->Children(canon)[1], true);
    tree->SetCheck(tree->Children(canon)[2], true);
    tree->SelectItem(canon);
    // A label click fills the detail list with the folder's files, as a user's click on it would.
    emit tree->labelClicked(canon);
    results->findChild<QLineEdit*>("outputFolder")->setText("/home/user/recovered");
    ok &= Save(window, out, "5-results");

    // The raw road, over a volume with the carving samples planted in it.
    std::vector<std::uint8_t> volume(3 << 20, 0);
    std::size_t at = 8192;
    for (const char* type : {"jpg", "png", "gif", "bmp", "pdf", "zip", "jpg"}) {
        // A sample file that cannot be opened yields no bytes; only the next start moves on.
        std::ifstream in(std::string(TARNWELL_TEST_IMAGES) + "/carve/sample." + type, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        std::copy(bytes.begin(), bytes.end(), volume.begin() + static_cast<std::ptrdiff_t>(at));
        // Rounds the next start up to the first 64 KiB boundary past the sample just copied. From
        // 8192 with a 1000-byte sample: (8192 + 1000 + 65536) / 65536 * 65536 = 65536.
        at = (at + bytes.size() + 65536) / 65536 * 65536;
    }
    app.session.reader = std::make_unique<MemoryReader>(std::move(volume));
    app.session.selectedVolume = {};
    app.session.selectedVolume.fileSystem = "RAW";
    // Only the size text is set for the raw volume; the reader above holds the bytes.
    app.session.selectedVolume.sizeText = "3";
    auto* raw = new RawRecoveryPage(app);
    app.Open(drives, raw);
    // The start picture is taken before Parse, so it shows the page with nothing carved.
    ok &= Save(window, out, "7a-raw-recovery-start");
    QSignalSpy carved(raw, &RawRecoveryPage::runFinished);
    raw->findChild<QPushButton*>("parse")->click();
    // The spy is made before the click; the wait only runs if the carve has not already finished.
    if (carved.isEmpty()) carved.wait(10000);
    CheckTree* rawTree = raw->Tree();
    TreeItem pictures = rawTree->Children(rawTree->GetRootItem()).front();
    rawTree->Expand(pictures, CheckTree::ExpandIt);
    rawTree->SetCheck(rawTree->Children(pictures).front(), true);
    rawTree->SelectItem(pictures);
    emit rawTree->labelClicked(pictures);
    raw->findChild<QLineEdit*>("outputFolder")->setText("/home/user/recovered");
    ok &= Save(window, out, "7-raw-recovery");

    // The card whose deleted photos were partly overwritten, read by the real
    // parser: the verdicts in the list, then what saving them says at the end.
    if (const std::string card = ImagePath("fat32-overwritten"); !card.empty()) {
        // An empty parserMaker goes back to the real parsers, as in ResultsTest, so the verdicts
        // come from the real FAT reader.
        app.parserMaker = {};
        auto reader = std::make_unique<FileReader>();
        reader->Open(card);
        app.session.reader = std::move(reader);
        app.session.devicePath = card;
        app.session.selectedVolume = {};
        app.session.selectedVolume.fileSystem = "FAT32";
        // The sector count is the image size in 512-byte sectors.
        app.session.selectedVolume.sectorCount = std::filesystem::file_size(card) / 512;
        auto* judged = new ScanResultsPage(app);
        QSignalSpy scanned(judged, &ScanResultsPage::scanFinished);
        app.Open(drives, judged);
        if (scanned.isEmpty()) scanned.wait(30000);
        CheckTree* judgedTree = judged->Tree();
        TreeItem folder = judgedTree->GetRootItem();
        // Walks down by name. A name that is not found leaves folder at its parent, which is then
        // expanded again.
        for (const char* name : {"DCIM", "100CANON"}) {
            judgedTree->EnsureChildren(folder);
            for (TreeItem c : judgedTree->Children(folder))
                if (judgedTree->GetItemText(c) == name) folder = c;
            judgedTree->Expand(folder, CheckTree::ExpandIt);
        }
        judgedTree->SelectItem(folder);
        emit judgedTree->labelClicked(folder);
        ok &= Save(window, out, "5b-results-verdicts");
        TempDir saved;
        judged->findChild<QLineEdit*>("outputFolder")->setText(QString::fromStdString(saved.path().string()));
        // Ticks the folder reached above, so the save writes its files and the end page lists
        // their verdicts.
        judgedTree->SetCheck(folder, true);
        QSignalSpy done(judged, &ScanResultsPage::workFinished);
        judged->findChild<QPushButton*>("save")->click();
        if (done.isEmpty()) done.wait(30000);
        QCoreApplication::processEvents();
        ok &= Save(window, out, "5c-save-end-verdicts");
    }

    // Raw recovery over a quick-formatted card: the photos take their old names.
    if (const std::string card = ImagePath("fat32-canon-formatted"); !card.empty()) {
        app.session.OpenReader(card);
        app.session.devicePath = card;
        // Set only for this raw run and cleared after its picture, so no later page sees a
        // formatted drive.
        app.session.driveFormatted = true;
        app.session.selectedVolume = {};
        app.session.selectedVolume.fileSystem = "FAT32";
        app.session.selectedVolume.sectorCount = std::filesystem::file_size(card) / 512;
        auto* named = new RawRecoveryPage(app);
        app.Open(drives, named);
        QSignalSpy namedRun(named, &RawRecoveryPage::runFinished);
        named->findChild<QPushButton*>("parse")->click();
        if (namedRun.isEmpty()) namedRun.wait(30000);
        emit named->Tree()->labelClicked(named->Tree()->GetRootItem());
        ok &= Save(window, out, "7b-raw-recovery-names");
        app.session.driveFormatted = false;
    }

    // Parented to raw, the raw recovery page built earlier, which is still alive here.
    SignatureSettingsBox setting(app, raw);
    setting.findChild<QLineEdit*>("extension")->setText("png");
    setting.findChild<QLineEdit*>("startSignature")->setText("0x89,0x50,0x4E,0x47");
    setting.findChild<QLineEdit*>("endSignature")->setText("0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82");
    setting.findChild<QLineEdit*>("approxSize")->setText("10485760");
    setting.findChild<QLineEdit*>("category")->setText("Pictures");
    setting.findChild<QLineEdit*>("settingsPath")->setText("/home/user/my-signatures.txt");
    setting.show();
    ok &= Save(&setting, out, "8-signature-setting");

    // The dialogs are grabbed on their own rather than with the window, so each is shown first.
    AboutBox about(window);
    about.resize(420, 240);
    about.show();
    ok &= Save(&about, out, "6-about");

    HelpWindow help(window);
    help.show();
    ok &= Save(&help, out, "6b-help");
    return ok ? 0 : 1;
}
