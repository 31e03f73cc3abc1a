#pragma once
// The results page: runs the scan job for the chosen volume on a worker, shows
// progress with Pause, Resume and Stop, then the found tree (loaded a folder at
// a time), the detail list, saving and the name search. The tree, the list and
// the search hits show one selection (scan/RowSelection): a tick anywhere is
// the same tick everywhere. Everything it does is the scan job's; the page
// only shows and asks.

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <vector>

#include "gui/CheckList.h"
#include "gui/CheckTree.h"
#include "gui/FileIcons.h"
#include "gui/FilterBar.h"
#include "gui/PreviewPane.h"
#include "gui/QtProgress.h"
#include "gui/QtPrompter.h"
#include "gui/WizardPage.h"
#include "scan/ResultFilter.h"
#include "scan/RowSelection.h"
#include "scan/ScanJob.h"

namespace tarnwell {

class ScanResultsPage final : public WizardPage {
    Q_OBJECT
public:
    // The detail list's last column: a deleted file's verdict, its evidence as the tool tip.
    static constexpr int kVerdictColumn = 6;
    static constexpr int kColumns = 7;

    explicit ScanResultsPage(WizardApp& app);
    ~ScanResultsPage() override;

    ScanJob& Job() { return *job_; }
    CheckTree* Tree() const { return tree_; }
    CheckList* List() const { return list_; }
    bool ListShowsSearchResults() const { return listShowsSearchResults_; }
    FilterBar* Filter() const { return filter_; }
    PreviewPane* Preview() const { return preview_; }
    // Shows a file of the volume in the preview, as recovering it would give it.
    void ShowPreview(RowId row);
    const RowSelection& Selection() const { return selection_; }
    // Chooses or drops rows (files, or folders with every file below) and
    // shows the change everywhere.
    void Choose(const std::vector<RowId>& rows, bool chosen);
    // The row a list line stands for.
    RowId ListRow(int line) const;

    // Advanced mode: copies the advanced input page's lists, entries and
    // selections, into this page's hidden mirrors of them.
    void MirrorAdvancedLists(const QLabel& tableLabel, const QComboBox& tables, const QComboBox& clusters,
                             const QComboBox& heaps);

    void OnExit() override;

signals:
    // The scan's completion steps have run and the tree shows what was found.
    void scanFinished();
    void workFinished();  // a save or a search has ended
    void selectionChanged();

protected:
    void OnBack() override;

private:
    void Finished(ScanOutcome outcome);
    void LoadChildren(TreeItem item);
    void LabelClicked(TreeItem item);
    void DoubleClicked(TreeItem item);
    void AddEntryRow(TreeItem item, bool nameOnly);
    void SelectionChanged();
    void ApplyFilter(const ResultFilter& filter);
    QStringList HitTexts(RowId row, const QString& path);
    // showCheck: tick the row as the selection has it (many rows: leave it to one SetChecks).
    void AddHitRow(RowId row, const QStringList& texts, bool deleted, bool showCheck = true);
    void ShowVerdict(QTreeWidgetItem* item, RowId row);
    void ShowFoundText();
    void ProgressMoved(int position);
    void Save();
    void SaveDone(const SaveReport& report, std::uint64_t asked, const QString& folder);
    void Search();
    void ChooseFolder();
    void ShowWorkControls(bool show);
    void WorkDone();

    QtPrompter prompter_;
    QtProgress progress_;
    FileIcons icons_;
    CheckTree* tree_;
    CheckList* list_;
    FilterBar* filter_;
    PreviewPane* preview_;
    QLineEdit* volumeData_;
    QLineEdit* outputFolder_;
    QToolButton* browse_;
    QLineEdit* pattern_;
    QPushButton* search_;
    QPushButton* save_;
    QPushButton* pause_;
    QPushButton* resume_;
    QPushButton* stop_;
    QProgressBar* bar_;
    QLabel* status_;
    QLabel* fileSize_;
    QLabel* progressText_;
    QLabel* selectionText_;
    QPushButton* selectAll_;
    QPushButton* selectDeleted_;
    QPushButton* selectNone_;
    QLabel* mirrorTableLabel_;
    QComboBox* mirrorTables_;
    QComboBox* mirrorClusters_;
    QComboBox* mirrorHeaps_;
    bool listShowsSearchResults_ = false;
    RowSelection selection_;
    std::optional<ResultFilter> activeFilter_;  // the list shows its hits
    std::vector<RowId> filterHits_;
    QElapsedTimer workTime_;
    int rangeLow_ = 0, rangeHigh_ = 0;
    std::unique_ptr<ScanJob> job_;  // last: it goes first, while what it reports to still exists
};

}  // namespace tarnwell
