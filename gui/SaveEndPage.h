#pragma once
// The page after a save from the results: what was written whole, what only
// in part and why, what could not be written and why, what got another name,
// whether the save was stopped, the verdicts of the files saved, and where
// the files are, with a way to open that folder and to keep the run's report.
// Back leads to the results again.

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <array>

#include "gui/WizardPage.h"
#include "scan/SaveFlow.h"

namespace tarnwell {

// The counts of a save as the command line's recover gives them.
struct SaveCounts {
    std::uint64_t asked = 0, whole = 0, partial = 0, failed = 0, renamed = 0;
    bool stopped = false;
    std::array<std::uint64_t, 5> verdicts{};  // saved files by verdict, None for those not judged
    std::uint64_t Of(Verdict v) const { return verdicts[static_cast<std::size_t>(v)]; }
};
SaveCounts CountsOf(const SaveReport& report, std::uint64_t asked);
// One line for the status bar and the page's heading.
QString SaveHeadline(const SaveCounts& counts);

class SaveEndPage final : public WizardPage {
    Q_OBJECT
public:
    SaveEndPage(WizardApp& app, SaveReport report, std::uint64_t asked, QString outputFolder);

    const SaveCounts& Counts() const { return counts_; }
    // Writes the report as `recover --report` does; false with why.
    bool WriteReportTo(const QString& path, QString& error) const;

private:
    void SaveReportFile();

    SaveReport report_;
    SaveCounts counts_;
    QString outputFolder_;
};

}  // namespace tarnwell
