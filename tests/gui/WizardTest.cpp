// Start-up, the page frame and chain, and the pages before the results: their
// texts, enabling and hiding rules, and where "Next" leads.

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QCloseEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include <filesystem>
#include <fstream>

#include "core/Version.h"
#include "gui/AboutBox.h"
#include "gui/HelpWindow.h"

#include "gui/AdvancedInputPage.h"
#include "gui/DriveSelectionPage.h"
#include "gui/PartitionScanPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/ScanResultsPage.h"
#include "gui/VolumeInformationPage.h"
#include "GuiTestSupport.h"
#include "support/TestImages.h"

using namespace tarnwell;
using namespace tarnwell::test;

namespace {
// Returns the drive selection page the application holds, or null if the page of that kind is of
// another type.
DriveSelectionPage* DrivePage(GuiHarness& h) {
    return qobject_cast<DriveSelectionPage*>(h.app->Page(PageKind::DriveSelection));
}

// Finds a top-level group by its exact text, including the five leading spaces the group names
// carry; returns null when none matches.
QTreeWidgetItem* GroupItem(QTreeWidget* tree, const QString& text) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == text) return tree->topLevelItem(i);
    return nullptr;
}

// Back only schedules a page's deletion; FreeDeleted delivers the pending DeferredDelete events so
// those pages are destroyed before the next check.
void Next(WizardPage* page) { QTest::mouseClick(page->NextButton(), Qt::LeftButton); }
void Back(WizardPage* page) { QTest::mouseClick(page->BackButton(), Qt::LeftButton); }
void FreeDeleted() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
}  // namespace

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    // A second application built with the first's options is refused at start-up, and only it says
    // so.
    void ASecondInstanceIsRefused() {
        GuiHarness first;
        WizardApp::Options o = first.Options(nullptr);
        // The second application gets its own answerer, so its message is recorded apart from the
        // first's.
        RecordingAnswers second;
        o.answerer = &second;
        WizardApp other(o);
        // InitInstance fails for the second, and the first's window stays shown.
        QVERIFY(!other.InitInstance());
        QCOMPARE(second.informed, std::vector<std::string>{"Another instance of application is already running"});
        QVERIFY(first.app->Window()->isVisible());
    }

    void TheDrivePageHasThreeGroupsAndRefusesAGroupOrNothing() {
        GuiHarness h;
        auto* page = DrivePage(h);
        QVERIFY(page);
        QTreeWidget* tree = Find<QTreeWidget>(page, "driveTree");
        QStringList groups;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) groups << tree->topLevelItem(i)->text(0);
        // The group names carry five leading spaces, which GroupItem matches exactly.
        QCOMPARE(groups, QStringList({"     VOLUMES:", "     PHYSICAL DRIVES:", "     IMAGE FILES:"}));
        QCOMPARE(GroupItem(tree, "     IMAGE FILES:")->child(0)->text(0), QString("Open image…"));
        // The first page has no Back button to show.
        QVERIFY(page->BackButton()->isHidden());
        // Two refusals: Next with no item current, and Next with a group heading current; each
        // shows the same message.
        tree->setCurrentItem(nullptr);
        Next(page);
        tree->setCurrentItem(GroupItem(tree, "     VOLUMES:"));
        Next(page);
        QCOMPARE(h.Count("Select a volume, a drive or an image file in the list first."), 2);
        QCOMPARE(h.app->Current(), page);
        // Even after both refusals, the session holds a reader.
        QVERIFY2(h.app->session.reader, "the reader is replaced even so");
    }

    // Builds a fake system with one removable 2048-sector drive and no device node to open, then
    // checks the drive page explains why it cannot be used.
    void DrivesThatCannotBeOpenedAreExplained() {
        TempDir sys;
        DriveListRoots roots;
        roots.sysBlock = (sys / "sys/block").string();
        roots.sysClassBlock = (sys / "sys/class/block").string();
        roots.dev = (sys / "dev").string();
        roots.mountinfo = (sys / "mountinfo").string();
        // The fake sysfs gives sdb a size of 2048 sectors and marks it removable.
        sys.Write("sys/block/sdb/size", "2048\n");
        sys.Write("sys/block/sdb/removable", "1\n");
        // No device node this user may open (none at all, so that it holds for root too).
        std::filesystem::create_directories(sys / "dev");
        // An empty mountinfo means nothing is mounted, so no volume is listed for the drive.
        sys.Write("mountinfo", "");
        auto drives = ListPhysicalDrives(roots);
        QCOMPARE(drives.size(), size_t(1));
        // The drive is listed but marked unreadable, as its device node cannot be opened.
        QVERIFY(!drives[0].readable);
        GuiHarness h(true, &roots);
        auto* page = DrivePage(h);
        auto* hint = Find<QLabel>(page, "accessHint");
        QVERIFY(!hint->isHidden());
        // The hint names the "disk" group.
        QVERIFY(hint->text().contains("disk\" group"));
        QTreeWidgetItem* group = GroupItem(page->Tree(), "     PHYSICAL DRIVES:");
        QCOMPARE(group->childCount(), 1);
        // The unreadable drive's row cannot be selected.
        QVERIFY(!(group->child(0)->flags() & Qt::ItemIsSelectable));
    }

    // Return and Enter press an enabled Next wherever the focus is on the page;
    // Escape never closes it; a multi-line edit and a dialog keep their keys.
    void ReturnPressesNextAndEscapeDoesNothing() {
        // chooseImage is replaced by a function that counts its calls and returns an empty string,
        // as a cancelled dialog would, so Next on "Open image…" never adds an image.
        GuiHarness h;
        int chosen = 0;
        h.app->chooseImage = [&] {
            ++chosen;
            return QString();
        };
        auto* page = DrivePage(h);
        QTreeWidget* tree = page->Tree();
        // "Open image…" is current, so an accepted Next asks for a file, which the counter
        // records.
        tree->setCurrentItem(GroupItem(tree, "     IMAGE FILES:")->child(0));  // "Open image…": Next asks for one
        tree->setFocus();
        // Return on the tree presses Next, as does Enter on the Next button itself.
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(chosen, 1);
        QTest::keyClick(page->NextButton(), Qt::Key_Enter);
        QCOMPARE(chosen, 2);
        // Escape leaves the count, the current page and the window as they were.
        QTest::keyClick(tree, Qt::Key_Escape);
        QCOMPARE(chosen, 2);
        QCOMPARE(h.app->Current(), page);
        QVERIFY(h.app->Window()->isVisible());

        // While Next is disabled, Return presses nothing.
        page->NextButton()->setEnabled(false);
        QTest::keyClick(tree, Qt::Key_Return);
        QCOMPARE(chosen, 2);
        page->NextButton()->setEnabled(true);

        // A multi-line edit keeps Return as a new line and does not press Next.
        auto* notes = new QPlainTextEdit(page);
        notes->show();
        notes->setFocus();
        QTest::keyClicks(notes, "a");
        QTest::keyClick(notes, Qt::Key_Return);
        QTest::keyClicks(notes, "b");
        QCOMPARE(notes->toPlainText(), QString("a\nb"));
        QCOMPARE(chosen, 2);

        // In a dialog, Return goes to the dialog's own OK, which accepts it, and Next is not
        // pressed.
        AboutBox about(page);
        about.show();
        QTest::keyClick(&about, Qt::Key_Return);  // its OK
        QCOMPARE(about.result(), int(QDialog::Accepted));
        QCOMPARE(chosen, 2);
        // No message was shown anywhere in the test.
        QVERIFY(h.answers.informed.empty());
    }

    // The filter must have two parts split by ";;": the images first and "All files (*)" last.
    void TheOpenImageFilterOffersEveryContainer() {
        const QStringList filters = QString(kImageFilter).split(";;");
        QCOMPARE(filters.size(), 2);
        QCOMPARE(filters[1], QString("All files (*)"));
        // section('(', 1) keeps the text after the first "(" and chopped(1) drops the closing ")",
        // leaving the space-separated patterns.
        const QString inside = filters[0].section('(', 1).chopped(1);
        QStringList patterns = inside.split(' ', Qt::SkipEmptyParts);
        // Each pattern is turned into a regular expression that must match the whole name, so
        // "*.001" offers "set.001" but not "set.002".
        auto offered = [&](const QString& name) {
            for (const QString& p : patterns)
                if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(name).hasMatch())
                    return true;
            return false;
        };
        // Names that must match some pattern, split sets by their first part only (".001", ".aa").
        for (const char* name : {"card.img", "disk.dd", "sd.raw", "x.bin", "cd.iso", "case.E01", "case.e01", "case.Ex01",
                                 "vm.vhd", "vm.vhdx", "vm.vmdk", "vm.qcow2", "vm.qcow", "set.001", "set.aa", "mac.dmg"})
            QVERIFY2(offered(name), name);
        // Later parts of split sets and other files must match no pattern.
        for (const char* name : {"set.002", "set.ab", "notes.txt"}) QVERIFY2(!offered(name), name);
    }

    // An empty file and a missing one are refused at once when chosen in the dialog, and refused
    // again by Next when listed some other way.
    void AnEmptyOrUnreadableImageIsRefusedAtOnce() {
        GuiHarness h;
        auto* page = DrivePage(h);
        const auto empty = h.dir / "empty.img";
        // The temporary ofstream creates a zero-byte file and closes it.
        std::ofstream(empty).close();
        const auto missing = h.dir / "gone.img";
        struct Case {
            std::filesystem::path path;
            QString says;
        };
        const Case cases[] = {
            {empty, "This file is empty: it holds no disk image."},
            {missing, QString("The file %1 cannot be opened: No such file or directory.").arg(missing.c_str())},
        };
        for (const Case& c : cases) {
            // Cleared per case, so each case's messages are counted on their own.
            h.answers.informed.clear();
            // Chosen in the dialog: said at once, and not listed.
            h.app->chooseImage = [&] { return QString::fromStdString(c.path.string()); };
            const int listed = GroupItem(page->Tree(), "     IMAGE FILES:")->childCount();
            QTest::mouseClick(Find<QPushButton>(page, "openImage"), Qt::LeftButton);
            // The refused file is not added to the list.
            QCOMPARE(GroupItem(page->Tree(), "     IMAGE FILES:")->childCount(), listed);
            QCOMPARE(h.answers.informed, std::vector<std::string>{c.says.toStdString()});
            // Listed some other way: Next says so and stays.
            page->AddImage(QString::fromStdString(c.path.string()));
            Next(page);
            QCOMPARE(h.Count(c.says.toStdString()), 2);
            QCOMPARE(h.app->Current(), page);
        }
    }

    void TheCloseBoxAsksFirst() {
        GuiHarness h;
        // The recorded answers are given in order: "no" to the first question, then "yes".
        h.answers.answers = {false, true};
        // Answering no makes close() return false with the window still shown and exitCode still
        // −1.
        QVERIFY(!h.app->Window()->close());
        QVERIFY(h.Asked("Do you want to Close Application ?"));
        QCOMPARE(h.exitCode, -1);
        QVERIFY(h.app->Window()->isVisible());
        // The second close is answered yes and sets an exit code of 0.
        h.app->Window()->close();
        QCOMPARE(h.answers.asked.size(), size_t(2));
        QCOMPARE(h.exitCode, 0);
        QCOMPARE(h.urlsOpened, 0);  // leaving opens no browser
    }

    void TheHelpMenuHasItsThreeItems() {
        GuiHarness h;
        auto* help = Find<QToolButton>(DrivePage(h), "help");
        QStringList items;
        for (QAction* a : help->menu()->actions()) items << a->text();
        QCOMPARE(items, QStringList({"Help", "About", "Software Webpage"}));
        QCOMPARE(help->text(), QString("Help"));
    }

    // The help window is the wizard's own and closes with OK or Escape.
    void HelpOpensTheHelpWindow() {
        // The Help item opens the wizard's own modal help window; both Escape and Return close it.
        GuiHarness h;
        auto* help = Find<QToolButton>(DrivePage(h), "help");
        for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
            QString shown;  // the dialog is gone once trigger() returns
            // trigger() blocks in the modal dialog's event loop, so the zero-delay timer runs
            // inside it, records the dialog's name and presses the key that closes it.
            QTimer::singleShot(0, [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    shown = dialog->objectName();
                    QTest::keyClick(dialog, key);
                }
            });
            help->menu()->actions().at(0)->trigger();
            QCOMPARE(shown, QString("helpWindow"));
        }
        // The help text is checked without case for words from each part of the wizard.
        const QString text = HelpWindow::Text();
        for (const char* words : {"Open image", "red", "Never save onto the drive you recover from", "Standard Scan",
                                  "Advanced Scan", "RAW", "Overwritten"})
            QVERIFY2(text.contains(words, Qt::CaseInsensitive), words);
        // Help opens no browser.
        QCOMPARE(h.urlsOpened, 0);
    }

    // "Software Webpage" opens the first README there is, and is disabled with
    // a reason when there is none; it never opens an empty address.
    void SoftwareWebpageOpensTheReadme() {
        // Two READMEs exist and a third path does not, to try the order of the list and a missing
        // file.
        TempDir docs;
        docs.Write("installed/README.md", "# installed");
        docs.Write("tree/README.md", "# tree");
        const QString installed = QString::fromStdString((docs / "installed/README.md").string());
        const QString tree = QString::fromStdString((docs / "tree/README.md").string());
        const QString none = QString::fromStdString((docs / "none/README.md").string());
        struct Case {
            QStringList files;
            QString opens;  // empty: the item is disabled
        };
        // The first existing file in the list wins; a missing one is passed over, and a list with
        // none leaves the item disabled.
        const Case cases[] = {{{installed, tree}, installed}, {{none, tree}, tree}, {{none}, QString()}};
        for (const Case& c : cases) {
            // The harness is built with false and InitInstance is called here, after
            // documentationFiles has been set.
            GuiHarness h(false);
            QString opened;
            h.app->documentationFiles = c.files;
            QVERIFY(h.app->InitInstance());
            // The address is the file's local file URL, or empty when no file exists.
            QCOMPARE(h.app->DocumentationUrl(), c.opens.isEmpty() ? QString() : QUrl::fromLocalFile(c.opens).toString());
            QAction* item = Find<QToolButton>(DrivePage(h), "help")->menu()->actions().at(2);
            QCOMPARE(item->isEnabled(), !c.opens.isEmpty());
            // The item has a tooltip whether it is enabled or not.
            QVERIFY(!item->toolTip().isEmpty());
            // Triggering opens a URL only when the item is enabled.
            item->trigger();
            QCOMPARE(h.urlsOpened, c.opens.isEmpty() ? 0 : 1);
        }
    }

    // The About box has a single button, OK, enabled and with text, shows the version and licence,
    // and closes with Escape or its close box.
    void TheAboutBoxHasNoDeadButtonsAndClosesWithEscape() {
        GuiHarness h;
        AboutBox about(DrivePage(h));
        // A failing button is named by its tooltip in the message.
        for (QAbstractButton* b : about.findChildren<QAbstractButton*>())
            QVERIFY2(b->isEnabled() && !b->text().isEmpty(), qPrintable(b->toolTip()));
        QCOMPARE(about.findChildren<QAbstractButton*>().size(), 1);  // OK alone
        QVERIFY(Find<QLabel>(&about, "aboutTitle")->text().contains(kVersionText));
        QVERIFY(Find<QLabel>(&about, "aboutLicence")->text().contains("GNU General Public License"));
        about.show();
        QTest::keyClick(&about, Qt::Key_Escape);
        QVERIFY(!about.isVisible());
        about.show();
        QVERIFY(about.close());  // the close box
        QVERIFY(!about.isVisible());
    }

    // The banner is painted for its width, never stretched out of shape.
    void TheBannerKeepsItsShape() {
        // After each resize, the banner's pixmap is exactly the label's size, painted for that
        // width rather than scaled.
        GuiHarness h;
        auto* banner = Find<QLabel>(DrivePage(h), "banner");
        QVERIFY(!banner->hasScaledContents());
        for (int width : {500, 1200}) {
            h.app->Window()->resize(width, 520);
            // processEvents lets the resize reach the label and the banner be drawn again before
            // it is measured.
            QCoreApplication::processEvents();
            QCOMPARE(banner->pixmap().width(), banner->width());
            QCOMPARE(banner->pixmap().height(), banner->height());
        }
    }

    // A disk image with a partition table leads to the parsing-mode page; the test checks its
    // enabling rules, digit-only input and the range handed on.
    void ADiskImageGoesThroughTheParsingModePage() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        GuiHarness h;
        auto* drivePage = DrivePage(h);
        drivePage->AddImage(QString::fromStdString(image));
        Next(drivePage);
        auto* page = qobject_cast<PartitionScanPage*>(h.app->Current());
        QVERIFY(page);
        QVERIFY(!h.app->session.volumeChosen);
        QCOMPARE(h.app->session.devicePath, image);
        // 245760 sectors of 512 bytes is 120 MiB.
        QCOMPARE(h.app->session.deviceSectorCount, std::uint64_t(245760));
        QCOMPARE(Find<QLabel>(page, "selectedDrive")->text(), QString::fromStdString(image));
        auto* standard = Find<QRadioButton>(page, "standardScan");
        auto* advance = Find<QRadioButton>(page, "advanceScan");
        auto* keep = Find<QCheckBox>(page, "keepSize");
        auto* custom = Find<QCheckBox>(page, "customSetting");
        auto* start = Find<QLineEdit>(page, "startSector");
        auto* end = Find<QLineEdit>(page, "endSector");
        QCOMPARE(start->text(), QString("0"));
        QCOMPARE(end->text(), QString("0"));
        QVERIFY(standard->isChecked());
        // With the standard scan, the size box, the custom range and its fields are all disabled.
        QVERIFY(!keep->isEnabled() && !custom->isEnabled() && !start->isEnabled());
        advance->click();
        // The sector search enables the two boxes; the range fields wait for the custom box.
        QVERIFY(keep->isEnabled() && custom->isEnabled() && !start->isEnabled());
        custom->click();
        QVERIFY(start->isEnabled() && end->isEnabled());
        // Going back to the standard scan unticks the custom range and disables its fields.
        standard->click();
        QVERIFY(!custom->isChecked() && !start->isEnabled() && !end->isEnabled());
        // Digits only; the range is handed over as typed, an end of 0 included.
        advance->click();
        custom->click();
        start->clear();
        // Non-digits are dropped as they are typed: "20x48" becomes "2048".
        QTest::keyClicks(start, "20x48");
        QCOMPARE(start->text(), QString("2048"));
        // The table scan finds a GPT by itself: nothing asks the user.
        QVERIFY(Find<QCheckBox>(page, "gptFormat")->isHidden());
        for (const char* hint : {"standardHint", "advanceHint"}) QVERIFY(!Find<QLabel>(page, hint)->text().isEmpty());
        // An end before the start is refused, and the end is where to type.
        end->setText("100");
        Next(page);
        QCOMPARE(h.app->Current(), page);
        QCOMPARE(h.answers.informed.size(), size_t(1));
        QVERIFY(h.answers.informed[0].find("before the first sector") != std::string::npos);
        QCOMPARE(page->focusWidget(), end);
        // An end of 0 is accepted and handed over as typed.
        end->setText("0");
        Next(page);
        const ScanSession& s = h.app->session;
        QCOMPARE(int(s.partitionScanMode), int(PartitionScanMode::Advanced));
        QVERIFY(s.customRangeSet && !s.gptFormat && !s.keepVolumeSize);
        QCOMPARE(s.customStartSector, std::int64_t(2048));
        QCOMPARE(s.customEndSector, std::int64_t(0));
        QVERIFY(h.app->Current() != page);
    }

    // Back frees a page once, even when pressed twice before the deferred delete runs, and the
    // road can be walked again afterwards.
    void BackFreesEachPageOnce() {
        const std::string image = ImagePath("mbr-fat");
        if (image.empty()) QSKIP("mbr-fat image not committed");
        GuiHarness h;
        auto* drivePage = DrivePage(h);
        drivePage->AddImage(QString::fromStdString(image));
        Next(drivePage);
        WizardPage* modes = h.app->Current();
        Next(modes);
        WizardPage* third = h.app->Current();
        QVERIFY(modes != drivePage && third != modes);
        QSignalSpy modesGone(modes, &QObject::destroyed);
        QSignalSpy thirdGone(third, &QObject::destroyed);
        const PageKind thirdKind = third->Kind();
        Back(third);
        // The second press comes before the page is destroyed and still changes nothing.
        Back(third);  // a second press before it is gone changes nothing
        FreeDeleted();
        QCOMPARE(thirdGone.count(), 1);
        QCOMPARE(h.app->Current(), modes);
        // Once freed, the application no longer holds a page of that kind.
        QCOMPARE(h.app->Page(thirdKind), nullptr);
        Back(modes);
        FreeDeleted();
        QCOMPARE(modesGone.count(), 1);
        QCOMPARE(thirdGone.count(), 1);
        QCOMPARE(h.app->Current(), drivePage);
        // The parsing-mode page is held under PageKind::ParsingMode.
        QCOMPARE(h.app->Page(PageKind::ParsingMode), nullptr);
        // And the road can be taken again.
        Next(drivePage);
        QVERIFY(qobject_cast<PartitionScanPage*>(h.app->Current()));
    }

    // An image that is one volume takes the mounted-volume road.
    void AVolumeImageGoesThroughTheVolumeInformationPage() {
        // An image that is one volume skips the parsing-mode page; the test follows it to the
        // results, then steps Back home, checking each page is freed once.
        const std::string image = ImagePath("sample-card");
        if (image.empty()) QSKIP("sample-card image not committed");
        GuiHarness h;
        auto* drivePage = DrivePage(h);
        drivePage->AddImage(QString::fromStdString(image));
        Next(drivePage);
        auto* info = qobject_cast<VolumeInformationPage*>(h.app->Current());
        QVERIFY(info);
        QVERIFY(h.app->session.volumeChosen);
        QCOMPARE(Find<QLabel>(info, "volumeName")->text(), QString::fromStdString(image));
        QCOMPARE(Find<QLabel>(info, "volumeFileSystem")->text(), QString("FAT32"));
        QVERIFY(Find<QLabel>(info, "volumeSize")->text().endsWith(" MiB"));
        QVERIFY(info->NextButton()->isEnabled());
        Next(info);
        auto* mode = qobject_cast<RecoveryModePage*>(h.app->Current());
        QVERIFY(mode);
        QCOMPARE(mode->parentPageKind, PageKind::VolumeInformation);
        QCOMPARE(h.app->session.selectedVolume.location, image);
        Next(mode);
        auto* results = qobject_cast<ScanResultsPage*>(h.app->Current());
        QVERIFY(results);
        QSignalSpy finished(results, &ScanResultsPage::scanFinished);
        QVERIFY(finished.wait(10000));
        // The volume in words, and the image it is on.
        const QString volume = Find<QLineEdit>(results, "volumeData")->text();
        // The volume line starts with its kind, start and size and ends with the image's file
        // name.
        QVERIFY2(volume.startsWith("FAT32 volume at sector 0, 64.00 MiB, on ") &&
                     volume.endsWith(QString::fromStdString(std::filesystem::path(image).filename().string())),
                 qPrintable(volume));
        QVERIFY(results->BackButton()->isEnabled());
        // Back all the way home frees every page once.
        std::vector<std::unique_ptr<QSignalSpy>> gone;
        // The spies are set up before any Back, so each page's destruction is caught.
        for (QObject* page : std::initializer_list<QObject*>{results, mode, info})
            gone.push_back(std::make_unique<QSignalSpy>(page, &QObject::destroyed));
        // Back is pressed from each page in turn, results first, with the deferred deletes flushed
        // each time.
        for (WizardPage* page : std::initializer_list<WizardPage*>{results, mode, info}) {
            Back(page);
            FreeDeleted();
        }
        for (auto& spy : gone) QCOMPARE(spy->count(), 1);
        QCOMPARE(h.app->Current(), drivePage);
        for (PageKind kind : {PageKind::ScanResults, PageKind::RecoveryMode, PageKind::VolumeInformation})
            QCOMPARE(h.app->Page(kind), nullptr);
    }

    void AMountedVolumeGoesThroughTheVolumeInformationPage() {
        TempDir machine;
        // A fake machine with one card reader whose FAT32 volume is mounted at /media/user/CARD.
        DriveListRoots roots = FakeMachine(machine);
        GuiHarness h(true, &roots);
        auto* drivePage = DrivePage(h);
        QTreeWidgetItem* volumes = GroupItem(drivePage->Tree(), "     VOLUMES:");
        QCOMPARE(volumes->childCount(), 1);
        QCOMPARE(volumes->child(0)->text(0), QString("/media/user/CARD"));
        QCOMPARE(GroupItem(drivePage->Tree(), "     PHYSICAL DRIVES:")->child(0)->text(0), QString("Generic SD Card Reader"));
        drivePage->Tree()->setCurrentItem(volumes->child(0));
        Next(drivePage);
        auto* info = qobject_cast<VolumeInformationPage*>(h.app->Current());
        QVERIFY(info);
        QVERIFY(h.app->session.volumeChosen);
        QCOMPARE(Find<QLabel>(info, "volumeName")->text(), QString("/media/user/CARD"));
        QCOMPARE(Find<QLabel>(info, "volumeFileSystem")->text(), QString("FAT32"));
        // The size is given in GiB for this volume.
        QCOMPARE(Find<QLabel>(info, "volumeSize")->text(), QString("29.72 GiB"));
        Next(info);
        auto* mode = qobject_cast<RecoveryModePage*>(h.app->Current());
        QVERIFY(mode);
        // The volume handed on is the device of the mount, /dev/sdb1.
        QCOMPARE(h.app->session.selectedVolume.location, std::string("/dev/sdb1"));
        QVERIFY(Find<QRadioButton>(mode, "deep")->isHidden());
    }

    // Raw recovery is offered for every kind; where no parser reads the kind it
    // is the only mode, chosen already, and the page says why.
    void TheRecoveryModePageOffersTheModesOfTheKind() {
        // For each kind: which modes are shown, whether the formatted box follows the advanced
        // mode, and whether raw recovery is the only mode.
        struct Case {
            const char* fileSystem;
            bool advanced, deep, formattedBox, rawOnly;
        };
        // Kind names with spaces or other case ("  fat12", "CUSTOM ") are read like their trimmed
        // forms.
        const Case cases[] = {
            {"FAT32", true, false, true, false},  {"FAT16", true, false, true, false},
            {"FAT", true, false, true, false},    {"exFAT", true, false, true, false},
            {"ext4", false, false, false, false}, {"ext", false, false, false, false},
            {"HFS+", false, true, false, false},  {"HFSX", false, true, false, false},
            {"NTFS", true, true, false, false},   {"  fat12", true, false, true, false},
            {"CUSTOM ", true, true, false, true}, {"Unknown", true, true, false, true},
            {"RAW", true, true, false, true},
        };
        GuiHarness h;
        for (const Case& c : cases) {
            h.app->session.selectedVolume.fileSystem = c.fileSystem;
            // The page is built straight from the session's kind, outside the page chain.
            RecoveryModePage page(*h.app, PageKind::VolumeList);
            auto* standard = Find<QRadioButton>(&page, "standard");
            auto* advanced = Find<QRadioButton>(&page, "advanced");
            auto* deep = Find<QRadioButton>(&page, "deep");
            auto* raw = Find<QRadioButton>(&page, "raw");
            auto* formatted = Find<QCheckBox>(&page, "formatted");
            auto* max = Find<QLineEdit>(&page, "maxFileSystems");
            QVERIFY2(!standard->isHidden(), c.fileSystem);
            QCOMPARE(!advanced->isHidden(), c.advanced);
            QCOMPARE(!deep->isHidden(), c.deep);
            // Each mode shown has its line; a hidden one takes its line along.
            for (const char* mode : {"standard", "advanced", "deep", "raw"}) {
                const QByteArray hint = QByteArray(mode) + "Hint";
                QCOMPARE(Find<QLabel>(&page, hint.constData())->isHidden(), Find<QRadioButton>(&page, mode)->isHidden());
                QVERIFY2(!Find<QLabel>(&page, hint.constData())->text().isEmpty(), hint.constData());
            }
            QVERIFY2(!raw->isHidden() && raw->isEnabled(), c.fileSystem);
            QVERIFY(max->isHidden() && formatted->isHidden());
            // The maximum field holds 3 before anything is typed.
            QCOMPARE(max->text(), QString("3"));
            QCOMPARE(Find<QLabel>(&page, "rawOnlyReason")->isHidden(), !c.rawOnly);
            QCOMPARE(raw->isChecked(), c.rawOnly);
            QCOMPARE(page.RawChosen(), c.rawOnly);
            QCOMPARE(standard->isChecked(), !c.rawOnly);
            // When raw recovery is the only mode, the other three cannot be chosen.
            for (QRadioButton* mode : {standard, advanced, deep}) QCOMPARE(mode->isEnabled(), !c.rawOnly);
            if (c.rawOnly) continue;
            raw->click();
            QVERIFY(page.RawChosen());
            standard->click();
            QVERIFY(!page.RawChosen());
            // The checks from here on need the advanced mode.
            if (!c.advanced) continue;
            advanced->click();
            QVERIFY(!max->isHidden() && !Find<QLabel>(&page, "maxHint")->isHidden());
            QCOMPARE(!formatted->isHidden(), c.formattedBox);
            QCOMPARE(page.Mode(), RecoveryMode::Advanced);
            // The formatted box is offered only for the FAT kinds and exFAT.
            if (!c.formattedBox) continue;
            formatted->click();
            // Ticking the box sets the session's flag at once.
            QVERIFY(h.app->session.driveFormatted);
            advanced->click();  // any mode click clears the tick
            QVERIFY(!formatted->isChecked() && !h.app->session.driveFormatted);
            formatted->click();
            raw->click();
            // Choosing raw recovery unticks the box and hides it along with the maximum field.
            QVERIFY(!formatted->isChecked() && formatted->isHidden() && max->isHidden());
        }
    }

    void TheAdvancedModeOpensTheAdvancedInputPageWithTheMaximum() {
        GuiHarness h;
        h.app->session.selectedVolume.fileSystem = "NTFS";
        // The page is built by hand and opened from the drive page, so the test starts on it.
        auto* mode = new RecoveryModePage(*h.app, PageKind::VolumeInformation);
        h.app->Open(DrivePage(h), mode);
        Find<QRadioButton>(mode, "advanced")->click();
        // The maximum is typed as text and handed to the session as the string "7".
        Find<QLineEdit>(mode, "maxFileSystems")->setText("7");
        Next(mode);
        auto* next = qobject_cast<AdvancedInputPage*>(h.app->Current());
        QVERIFY(next);
        QCOMPARE(next->Kind(), PageKind::AdvancedInput);
        QCOMPARE(h.app->session.maxFileSystems, std::string("7"));
        QCOMPARE(h.app->session.recoveryMode, RecoveryMode::Advanced);
    }
};

TARNWELL_QTEST_MAIN(WizardTest)
#include "WizardTest.moc"
