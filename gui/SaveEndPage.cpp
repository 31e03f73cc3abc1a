/*
 * Turns the report of a save from the results into counts, a headline and a page. CountsOf derives
 * the counts, SaveHeadline words them in one sentence, and the constructor builds the page from
 * the report it takes by value: a grid of counts, a table of files with problems, and a folder
 * line with buttons to open the folder and to write the report as JSON. counts_ is computed from
 * report_ in the initializer list, which needs report_ declared before counts_ in the class.
 * WriteReportTo and SaveReportFile write that report on demand.
 */
#include "gui/SaveEndPage.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QUrl>

#include "fs/RunReport.h"
#include "gui/Artwork.h"
#include "gui/QtPrompter.h"
#include "gui/VerdictText.h"
#include "gui/WizardApp.h"

namespace tarnwell {

// Failed files are those tried minus those written whole or in part, with min keeping the
// difference from going below zero: 10 tried, 7 whole, 2 partial give 1 failed. Each saved file's
// verdict kind is used as the index of its tally.
SaveCounts CountsOf(const SaveReport& report, std::uint64_t asked) {
    SaveCounts c;
    c.asked = asked;
    c.whole = report.whole;
    c.partial = report.partial;
    // Files tried and not kept; a refused output folder fails the whole save.
    c.failed = report.files - std::min(report.files, report.whole + report.partial);
    // A save that never ran yet reported errors counts every asked file as failed, so 4 asked
    // gives 4 failed whatever the subtraction gave.
    if (!report.ran && !report.errors.empty()) c.failed = asked;
    c.renamed = report.renamed.size();
    c.stopped = report.stopped;
    for (const SavedFile& f : report.report.files) ++c.verdicts[static_cast<std::size_t>(f.verdict.kind)];
    return c;
}

// Stopped is checked first, then all whole; otherwise the mixed sentence, so 5 asked with 3 whole,
// 1 partial and 1 failed reads "3 of 5 files saved whole; 1 saved in part, 1 not saved."
QString SaveHeadline(const SaveCounts& c) {
    const QString files = c.asked == 1 ? "file" : "files";
    if (c.stopped)
        return QString("Saving was stopped: %1 of %2 %3 saved whole.").arg(c.whole).arg(c.asked).arg(files);
    if (c.whole == c.asked) return c.asked == 1 ? QString("The file was saved whole.") : QString("All %1 files were saved whole.").arg(c.asked);
    return QString("%1 of %2 %3 saved whole; %4 saved in part, %5 not saved.")
        .arg(c.whole)
        .arg(c.asked)
        .arg(files)
        .arg(c.partial)
        .arg(c.failed);
}

namespace {
// A count label with an object name, so each number can be looked up by name.
QLabel* Count(const char* name, const QString& text) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}
}  // namespace

SaveEndPage::SaveEndPage(WizardApp& app, SaveReport report, std::uint64_t asked, QString outputFolder)
    : WizardPage(app, PageKind::SaveEnd, "What was saved"),
      report_(std::move(report)),
      counts_(CountsOf(report_, asked)),
      outputFolder_(std::move(outputFolder)) {
    // There is nothing after this page; Back returns to the results.
    NextButton()->hide();
    BackButton()->setText("Back to the files");

    auto* headline = new QLabel(SaveHeadline(counts_));
    headline->setObjectName("endHeadline");
    headline->setWordWrap(true);
    QFont big = headline->font();
    big.setPointSizeF(big.pointSizeF() * 1.25);
    big.setBold(true);
    headline->setFont(big);
    Body()->addWidget(headline);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Saved whole:"), 0, 0);
    grid->addWidget(Count("endWhole", QString::number(counts_.whole)), 0, 1);
    grid->addWidget(new QLabel("Saved in part (some bytes could not be read):"), 1, 0);
    grid->addWidget(Count("endPartial", QString::number(counts_.partial)), 1, 1);
    grid->addWidget(new QLabel("Not saved:"), 2, 0);
    grid->addWidget(Count("endFailed", QString::number(counts_.failed)), 2, 1);
    grid->addWidget(new QLabel("Saved under another name:"), 3, 0);
    grid->addWidget(Count("endRenamed", QString::number(counts_.renamed)), 3, 1);
    auto* stopped = new QLabel("Stopped before the end: the files not listed here were not saved.");
    stopped->setObjectName("endStopped");
    // The note about a stopped save appears only when the save was stopped.
    stopped->setVisible(counts_.stopped);
    grid->addWidget(stopped, 4, 0, 1, 2);
    // VerdictCountsText reads the tallies through the lambda; the line is hidden when it gives no
    // text.
    const QString verdicts = VerdictCountsText([this](Verdict v) { return counts_.Of(v); });
    auto* verdictLine = Count("endVerdicts", "Verdicts: " + verdicts);
    verdictLine->setToolTip("Whether the saved files' bytes were still their own: intact, overwritten (another "
                            "file uses some of their clusters now), damaged (their structure breaks) or partial "
                            "(some bytes could not be read).");
    verdictLine->setVisible(!verdicts.isEmpty());
    grid->addWidget(verdictLine, 5, 0, 1, 2);
    grid->setColumnStretch(2, 1);
    Body()->addLayout(grid);

    // Every file that did not come out whole, whose name changed or whose
    // bytes are not all its own, with why.
    auto* problems = new QTreeWidget;
    problems->setObjectName("endProblems");
    problems->setColumnCount(4);
    problems->setHeaderLabels({"File", "What happened", "Why", "Verdict"});
    problems->setRootIsDecorated(false);
    problems->header()->setStretchLastSection(true);
    problems->setColumnWidth(0, 300);
    problems->setColumnWidth(1, 110);
    problems->setColumnWidth(3, 100);
    // The verdict beside what happened; the why, the longest, takes the rest.
    problems->header()->moveSection(3, 2);
    for (const SavedFile& f : report_.report.files) {
        QString what;
        // A file saved whole under its own name leaves what empty; the check below then lists it
        // only when its verdict is doubtful, and otherwise skips it.
        switch (f.status) {
            case SavedStatus::Whole: if (f.renamed) what = "saved as " + QString::fromStdString(f.output); break;
            case SavedStatus::Partial: what = "saved in part"; break;
            case SavedStatus::Failed:
            case SavedStatus::NotWritten: what = "not saved"; break;
            case SavedStatus::Stopped: what = "stopped"; break;
        }
        // Written whole, yet some of its bytes are another file's or its structure breaks.
        const bool doubtful = f.verdict.kind == Verdict::Overwritten || f.verdict.kind == Verdict::Damaged;
        if (what.isEmpty() && doubtful) what = "saved";
        if (what.isEmpty()) continue;
        QString why = QString::fromStdString(f.reason);
        // For a file saved in part under a new name the new name goes into the why, since the what
        // column only says "saved in part".
        if (f.status == SavedStatus::Partial && f.renamed) why += " (saved as " + QString::fromStdString(f.output) + ")";
        const QString evidence = VerdictEvidenceText(f.verdict);
        // Without a reason the verdict's evidence stands in, flattened to one line; the full text
        // stays in the verdict cell's tooltip.
        if (why.isEmpty()) why = QString(evidence).replace('\n', ' ');
        auto* row = new QTreeWidgetItem(problems, {QString::fromStdString(f.path), what, why, VerdictWord(f.verdict.kind)});
        row->setToolTip(3, evidence);
    }
    // A refused output folder or a folder that could not be made has no file row.
    if (report_.report.files.empty())
        for (const std::string& e : report_.errors) new QTreeWidgetItem(problems, {QString(), "not saved", QString::fromStdString(e)});
    // The table is hidden when no row was added, and a stretch then keeps the rest of the page at
    // the top.
    problems->setVisible(problems->topLevelItemCount() > 0);
    Body()->addWidget(problems, 1);
    if (problems->topLevelItemCount() == 0) Body()->addStretch(1);

    auto* where = new QHBoxLayout;
    auto* folder = new QLabel(QString("The files are in %1").arg(QDir::toNativeSeparators(outputFolder_)));
    folder->setObjectName("endFolder");
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);
    where->addWidget(folder, 1);
    auto* open = new QPushButton(art::ButtonIcon(art::Glyph::Browse), "Open folder");
    open->setObjectName("openFolder");
    open->setAutoDefault(false);
    // Open folder is enabled only if the folder existed when the page was built.
    open->setEnabled(QDir(outputFolder_).exists());
    where->addWidget(open);
    auto* keep = new QPushButton(art::ButtonIcon(art::Glyph::Save), "Save report…");
    keep->setObjectName("saveReport");
    keep->setToolTip("Keeps a JSON record of this save: every file, its checksum and what became of it.");
    keep->setAutoDefault(false);
    // A save that did not run has no report worth keeping, so the button stays off.
    keep->setEnabled(report_.ran);
    where->addWidget(keep);
    Body()->addLayout(where);

    connect(open, &QPushButton::clicked, this,
            [this] { app_.OpenUrl(QUrl::fromLocalFile(outputFolder_).toString()); });
    connect(keep, &QPushButton::clicked, this, [this] { SaveReportFile(); });
}

// Works on a copy of the run report so the stored one is left alone, adding the save's stopped
// flag; error is set only when WriteReport fails.
bool SaveEndPage::WriteReportTo(const QString& path, QString& error) const {
    std::string why;
    RunReport report = report_.report;
    report.stopped = report_.stopped;
    if (WriteReport(path.toStdString(), report, why)) return true;
    error = QString::fromStdString(why);
    return false;
}

// The application's chooser is used when set; otherwise a save dialog suggests
// tarnwell-report.json in the folder QFileInfo gives for the output path, so for "D:/out" it
// suggests "D:/tarnwell-report.json".
void SaveEndPage::SaveReportFile() {
    const QString path = app_.chooseReportFile ? app_.chooseReportFile()
                                               : QFileDialog::getSaveFileName(this, "Save the report", QFileInfo(outputFolder_).dir().filePath("tarnwell-report.json"),
                                                                              "JSON report (*.json)");
    // An empty path means the choice was cancelled: nothing is written or told.
    if (path.isEmpty()) return;
    QString error;
    if (WriteReportTo(path, error)) Prompt().Inform("The report was saved in " + path.toStdString() + ".");
    else Prompt().Inform("The report could not be saved: " + error.toStdString());
}

}  // namespace tarnwell
