// Takes the README's pictures of the wizard by walking it as a user would on
// the committed test images: the start page, the results with a filter and a
// preview, the end page of a save, and raw recovery of a card that holds no
// volume. tarnwell-readme-shots OUTPUT_FOLDER (scripts/readme-screenshots.sh).

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <cstdio>
#include <filesystem>

#include "gui/DriveSelectionPage.h"
#include "gui/FilterBar.h"
#include "gui/RawRecoveryPage.h"
#include "gui/SaveEndPage.h"
#include "gui/ScanResultsPage.h"
#include "GuiTestSupport.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;
namespace fs = std::filesystem;

namespace {
bool Shot(QWidget* w, const QString& folder, const char* name) {
    QCoreApplication::processEvents();
    QTest::qWait(50);
    const QString path = folder + "/" + name + ".png";
    const bool ok = w->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Presses the current page's Next and returns the page it opened.
WizardPage* Next(WizardApp& app) {
    QTest::mouseClick(app.Current()->NextButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    return app.Current();
}

// An image under a plain name in a folder of its own, as a user would keep it.
std::string Keep(const TempDir& dir, const std::string& image, const char* name) {
    const fs::path to = dir / name;
    fs::copy_file(image, to, fs::copy_options::overwrite_existing);
    return to.string();
}
}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qt(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: tarnwell-readme-shots OUTPUT_FOLDER\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const std::string card = ImagePath("sample-card"), wiped = ImagePath("carve-mixed");
    if (card.empty() || wiped.empty()) {
        std::fprintf(stderr, "the sample-card and carve-mixed test images are needed\n");
        return 1;
    }
    TempDir images;
    bool ok = true;
    {
        TempDir machine;
        DriveListRoots roots = FakeMachine(machine);
        GuiHarness h(true, &roots);
        WizardApp& app = *h.app;
        app.parserMaker = nullptr;  // the real parsers
        app.Window()->resize(1060, 700);
        auto* drives = qobject_cast<DriveSelectionPage*>(app.Page(PageKind::DriveSelection));
        drives->AddImage(QString::fromStdString(Keep(images, card, "camera-card.img")));
        ok &= Shot(app.Window(), out, "wizard-start");

        Next(app);         // the image is one volume: its information
        Next(app);         // the recovery mode
        auto* results = qobject_cast<ScanResultsPage*>(Next(app));
        if (!results) return std::fprintf(stderr, "the results page did not open\n"), 1;
        QSignalSpy scanned(results, &ScanResultsPage::scanFinished);
        if (scanned.isEmpty()) scanned.wait(30000);
        CheckTree* tree = results->Tree();
        for (TreeItem c : tree->Children(tree->GetRootItem()))
            if (tree->GetItemText(c) == "DCIM") tree->Expand(c, CheckTree::ExpandIt);
        QTest::keyClicks(results->findChild<QLineEdit*>("filterPattern"), "*.jpg");
        results->Filter()->FlushNow();
        QTreeWidget* list = results->List();
        if (list->topLevelItemCount() > 1) {
            list->setCurrentItem(list->topLevelItem(1));
            for (int i = 0; i < list->topLevelItemCount() && i < 3; ++i) list->topLevelItem(i)->setCheckState(0, Qt::Checked);
        }
        TempDir saved;
        results->findChild<QLineEdit*>("outputFolder")->setText(QString::fromStdString((saved / "recovered").string()));
        ok &= Shot(app.Window(), out, "wizard-results");

        QSignalSpy done(results, &ScanResultsPage::workFinished);
        QTest::mouseClick(results->findChild<QPushButton*>("save"), Qt::LeftButton);
        if (done.isEmpty()) done.wait(30000);
        QTest::qWait(100);
        if (!qobject_cast<SaveEndPage*>(app.Current())) return std::fprintf(stderr, "no end page after the save\n"), 1;
        ok &= Shot(app.Window(), out, "wizard-end");
    }
    {
        // A card wiped of its file system: no volume is found, raw recovery is offered.
        GuiHarness h(true);
        WizardApp& app = *h.app;
        app.Window()->resize(1060, 700);
        auto* drives = qobject_cast<DriveSelectionPage*>(app.Page(PageKind::DriveSelection));
        drives->AddImage(QString::fromStdString(Keep(images, wiped, "wiped-card.img")));
        Next(app);  // how to look for volumes
        WizardPage* volumes = Next(app);
        auto* whole = volumes ? volumes->findChild<QPushButton*>("rawWholeDrive") : nullptr;
        if (!whole) return std::fprintf(stderr, "no raw recovery offered for a card without volumes\n"), 1;
        QTest::mouseClick(whole, Qt::LeftButton);
        auto* raw = qobject_cast<RawRecoveryPage*>(app.Current());
        if (!raw) return std::fprintf(stderr, "the raw recovery page did not open\n"), 1;
        QSignalSpy carved(raw, &RawRecoveryPage::runFinished);
        QTest::mouseClick(raw->findChild<QPushButton*>("parse"), Qt::LeftButton);
        if (carved.isEmpty()) carved.wait(60000);
        CheckTree* tree = raw->Tree();
        if (TreeItem root = tree->GetRootItem()) {
            TreeItem pictures = tree->GetChildItem(root);
            tree->Expand(pictures, CheckTree::ExpandIt);
            tree->SelectItem(pictures);
            emit tree->labelClicked(pictures);
            if (TreeItem first = tree->GetChildItem(pictures)) {
                tree->SetCheck(first, true);
                tree->SelectItem(first);
                emit tree->labelClicked(first);
            }
        }
        ok &= Shot(app.Window(), out, "wizard-raw");
    }
    return ok ? 0 : 1;
}
