// The wizard's words for the engine's events: the texts its status line and
// boxes have always shown, now made from the event's values, and a box raised
// by an engine event shows that text.

#include <QRegularExpression>
#include <QSignalSpy>

#include "gui/EventText.h"
#include "gui/QtProgress.h"
#include "gui/QtPrompter.h"
#include "GuiTestSupport.h"

using namespace tarnwell;

// Registers Event as a Qt metatype so QTest::addColumn<Event> and QFETCH can carry whole events
// through the data table.
Q_DECLARE_METATYPE(tarnwell::Event)

namespace {
// Builds a SaveEnded event for a save of three files. whole is the first number and 3 the second,
// which the texts read as "whole of 3 files". partial and failed are set as fields, and the lines
// and the stopped flag through the chaining setters. Ended(2, 1, 0, false) thus reads "2 of 3
// files written whole, 1 partial, 0 failed".
Event Ended(std::int64_t whole, std::int64_t partial, std::int64_t failed, bool stopped,
            std::vector<std::string> lines = {}) {
    Event e(Step::SaveEnded, whole, 3);
    e.partial = partial;
    e.failed = failed;
    return e.Lines(std::move(lines)).Stopped(stopped);
}
}  // namespace

// Checks the words MessageText and StatusText make from events. It also checks that the Qt
// prompter and progress sink pass engine events on in those words, and that no step's text uses
// shorthand.
class EventTextTest : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs an event with the box text MessageText must give and the status text
    // StatusText must give. For most steps the two match; the rows that differ show the status
    // line carrying a shorter form.
    void TextsOfBoxesAndStatusLine_data() {
        QTest::addColumn<Event>("event");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("status");
        auto row = [](const char* name, Event e, const char* box, const char* status) {
            QTest::newRow(name) << e << QString(box) << QString(status);
        };
        // The refusal names the kind the parser reads: FAT12 goes through FAT16's.
        for (const char* kind : {"fat12", "fat16"})
            row(kind, Event(Step::NotThisFileSystem).Kind(kind).Found("fat32"),
                "The selected volume does not hold a FAT16 file system.",
                "The selected volume does not hold a FAT16 file system.");
        row("fat32", Event(Step::NotThisFileSystem).Kind("fat32"), "The selected volume does not hold a FAT32 file system.",
            "The selected volume does not hold a FAT32 file system.");
        row("exfat", Event(Step::NotThisFileSystem).Kind("exfat"), "The selected volume does not hold an exFAT file system.",
            "The selected volume does not hold an exFAT file system.");
        row("ext", Event(Step::NotThisFileSystem).Kind("ext"), "No ext2/ext3/ext4 superblock was found on this volume.",
            "No ext2/ext3/ext4 superblock was found on this volume.");
        const char* noFs = "This volume holds no file system that can be read. Go Back and choose another volume or mode, "
                           "or treat it as RAW to recover files by their type.";
        // One of the few steps whose status line is a shortened form of the box text.
        row("no drive", Event(Step::VolumeNotReadable), noFs, "No file system that can be read. Go Back.");
        row("reader gone", Event(Step::ReaderMissing),
            "The drive or image is no longer open. Go Back to the first page and choose it again.",
            "The drive or image is no longer open. Go Back to the first page and choose it again.");
        // FatModeNotAvailable keeps the mode name as given and writes the kind in capitals.
        // ModeNotAvailable, in the next row, capitalises the mode and keeps the kind exactly as
        // passed ("exFAT").
        row("fat deep", Event(Step::FatModeNotAvailable).Name("deep").Kind("fat32"),
            "The deep scan is not available for FAT32 volumes yet; the standard and advanced scans read them.",
            "The deep scan is not available for FAT32 volumes yet; the standard and advanced scans read them.");
        row("mode", Event(Step::ModeNotAvailable).Name("deep").Kind("exFAT"),
            "The Deep mode is not available for exFAT volumes.", "The Deep mode is not available for exFAT volumes.");
        row("no table", Event(Step::NoTable).Kind("fat32"), "No FAT32 allocation table was found on this volume.",
            "No FAT32 allocation table was found on this volume.");
        row("finding", Event(Step::FindingEntries).Kind("exfat"), "Reading the files and folders of the exFAT volume...",
            "Reading the files and folders of the exFAT volume...");
        // ExtGroup reads its two numbers as the group and the group count: Event(ExtGroup, 1, 2)
        // gives "block group 1 of 2".
        row("ext group", Event(Step::ExtGroup, 1, 2), "Reading block group 1 of 2...", "Reading block group 1 of 2...");
        row("deep record", Event(Step::NtfsDeepRecord, 4), "Found MFT record 4. Reading it...",
            "Found MFT record 4. Reading it...");
        row("hit", Event(Step::SearchHit, 7), "7 file(s) found", "7 file(s) found");
        // With a number, VolumeFound names the volume by it. Without one, as in the "exfat by
        // boot" row, it reads the same as TypeFound.
        row("ntfs numbered", Event(Step::VolumeFound, 2).Kind("ntfs"), "Found NTFS volume 2...", "Found NTFS volume 2...");
        row("ntfs in a chain", Event(Step::TypeFound).Kind("ntfs"), "Found an NTFS volume...", "Found an NTFS volume...");
        row("exfat by type", Event(Step::TypeFound).Kind("exfat"), "Found an exFAT volume...", "Found an exFAT volume...");
        row("exfat by boot", Event(Step::VolumeFound).Kind("exfat"), "Found an exFAT volume...", "Found an exFAT volume...");
        row("scan stop", Event(Step::ScanStopAsked), "Stopping. Please wait...", "Stopping. Please wait...");
        row("carve stop", Event(Step::CarveStopAsked), "Stopping. Please wait...", "Stopping. Please wait...");
        row("scan done", Event(Step::ScanFinished), "The scan is done. Tick the files you want and press Save.",
            "The scan is done. Tick the files you want and press Save.");
        const char* carveDone = "The search by file type is done. Tick the files you want and press Save; an empty list "
                                "means nothing was found.";
        row("carve done", Event(Step::CarveFinished), carveDone, carveDone);
        row("confirm", Event(Step::SaveConfirm, 3), "3 files will be saved. Do you want to continue?",
            "3 files will be saved. Do you want to continue?");
        row("nothing ticked", Event(Step::NothingSelected), "Tick the files or folders you want to save first.",
            "Tick the files or folders you want to save first.");
        // A save ends "work done" only when every file was written whole; the status line says the first line.
        row("whole", Ended(3, 0, 0, false), "work done", "work done");
        // Any partial file turns "work done" into the counted summary, even though nothing failed.
        row("partial", Ended(2, 1, 0, false), "Saving ended: 2 of 3 files written whole, 1 partial, 0 failed.",
            "Saving ended: 2 of 3 files written whole, 1 partial, 0 failed.");
        // In the box, each extra line follows the summary after a newline. The status line keeps
        // only the summary.
        row("failed", Ended(2, 0, 1, false, {"c.jpg: no data could be read"}),
            "Saving ended: 2 of 3 files written whole, 0 partial, 1 failed.\nc.jpg: no data could be read",
            "Saving ended: 2 of 3 files written whole, 0 partial, 1 failed.");
        // The stopped flag turns "ended" into "stopped", even when no file was written.
        row("stopped", Ended(0, 0, 0, true), "Saving stopped: 0 of 3 files written whole, 0 partial, 0 failed.",
            "Saving stopped: 0 of 3 files written whole, 0 partial, 0 failed.");
        row("dumped", Event(Step::FileSaved).Name("a.jpg").Detail("/out/a.jpg"), "The file was saved as /out/a.jpg",
            "The file was saved as /out/a.jpg");
        // A FileSaved event with partial set gains a second line naming the file and saying its
        // unread data stands as zeros. Here the status text carries both lines too.
        Event gap = Event(Step::FileSaved).Name("gap.jpg").Detail("/out/gap.jpg");
        gap.partial = 1;
        row("dumped partly", gap,
            "The file was saved as /out/gap.jpg\nThe file gap.jpg was saved partly: some of its data could not "
            "be read and stands as zeros.",
            "The file was saved as /out/gap.jpg\nThe file gap.jpg was saved partly: some of its data could not "
            "be read and stands as zeros.");
        row("not saved", Event(Step::FileNotSaved).Name("gone.jpg").Detail("gone.jpg: no data could be read"),
            "The file gone.jpg could not be saved: gone.jpg: no data could be read",
            "The file gone.jpg could not be saved: gone.jpg: no data could be read");
        row("folder", Event(Step::IsDirectory).Name("dir"), "dir is a folder. Tick it, or the files in it, to save them.",
            "dir is a folder. Tick it, or the files in it, to save them.");
        // CarveSaveEnded reads 1 of 2 as written of total, Name as the output folder, and failed
        // as the count before the listed lines. Its status line is a fixed sentence instead of the
        // counts.
        Event carved(Step::CarveSaveEnded, 1, 2);
        carved.failed = 1;
        carved.Name("/out").Lines({"x.jpg: disk full"});
        row("carve save", carved, "Saving ended: 1 of 2 files written into /out\n1 could not be written:\nx.jpg: disk full",
            "Saving done, with files not written");
    }

    // Runs once per row above. The box text is always compared, but the status text is compared
    // only when the step leaves the status line to this code.
    void TextsOfBoxesAndStatusLine() {
        QFETCH(Event, event);
        QFETCH(QString, box);
        QFETCH(QString, status);
        QCOMPARE(QString::fromStdString(MessageText(event)), box);
        // A save that wrote everything leaves the status line to the page.
        if (event.step == Step::SaveEnded && OutcomeOf(event) == Outcome::Done) return;
        QCOMPARE(QString::fromStdString(StatusText(event)), status);
    }

    // Goes through the engine-facing Prompter and ProgressSink references rather than the Qt
    // classes. It checks that what RecordingAnswers records, and what statusChanged emits, are the
    // event texts.
    void EngineEventsReachTheBoxAndTheStatusLineInTheseWords() {
        RecordingAnswers answers;
        QtPrompter prompter(&answers);
        Prompter& engine = prompter;
        engine.Inform(Event(Step::SourceNotOpened));
        // The queued answer must be set before the question. A false answer makes AskYesNo return
        // false.
        answers.answers = {false};
        QVERIFY(!engine.AskYesNo(Event(Step::SaveConfirm, 8)));
        QCOMPARE(answers.informed, std::vector<std::string>{"The drive or image could not be opened."});
        QCOMPARE(answers.asked, std::vector<std::string>{"8 files will be saved. Do you want to continue?"});

        QtProgress progress;
        QSignalSpy spy(&progress, &QtProgress::statusChanged);
        ProgressSink& sink = progress;
        sink.Report(Event(Step::Paused));
        sink.Report(Ended(3, 0, 0, false));  // says nothing on the status line
        // Only the Paused report emitted statusChanged, so the fully written save added no signal.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("Paused. Press Resume to go on."));
    }

    // No step's words keep the old shorthand: "u" for you, ".." and "...."
    // trailers, a sentence run into the next without a space, identifiers.
    void NoTextIsShorthand() {
        // The alternatives catch a lone "u", exactly two dots, four or more dots, a dot between a
        // lowercase letter and a letter with no space, an underscore inside a word, a double
        // space, and a question mark touching a dot.
        const QRegularExpression shorthand(
            R"((\bu\b)|((?<!\.)\.\.(?!\.))|(\.{4,})|([a-z]\.[A-Za-z])|(\w_\w)|(  )|(\?\.)|(\.\?))");
        // Covers each step value after None up to and including CarveFailed. A step whose value
        // lies above CarveFailed's is not checked.
        for (int step = int(Step::None) + 1; step <= int(Step::CarveFailed); ++step) {
            // Every step gets the same two numbers and the same fields, whether it reads them or
            // not, so any placeholder in its text is filled.
            Event e(static_cast<Step>(step), 2, 5);
            e.Kind("fat32").Name("photo").Detail("no space left").Lines({"photo: disk full"});  // names without dots
            // Both texts of each step are checked. A match fails with the step number, the matched
            // piece and the whole text.
            for (const std::string& text : {MessageText(e), StatusText(e)}) {
                const auto hit = shorthand.match(QString::fromStdString(text));
                QVERIFY2(!hit.hasMatch(), qPrintable(QString("step %1: \"%2\" in \"%3\"")
                                                         .arg(step)
                                                         .arg(hit.captured(0), QString::fromStdString(text))));
            }
        }
    }
};

// Expands to a main that runs the suite on the offscreen platform unless QT_QPA_PLATFORM is
// already set.
TARNWELL_QTEST_MAIN(EventTextTest)
#include "EventTextTest.moc"
