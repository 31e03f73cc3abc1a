#pragma once
// The raw recovery page: finds files by their contents on the selected volume
// or on a whole drive. It loads the default signature list and the user's
// settings file, carves on a worker with Pause, Resume and Stop, lists what it
// found by category in a check-box tree and the clicked category's files in a
// list, and writes the ticked files to a folder on another drive. The work is
// the carve job's.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "gui/CheckTree.h"
#include "gui/FileIcons.h"
#include "gui/PreviewPane.h"
#include "gui/QtProgress.h"
#include "gui/QtPrompter.h"
#include "gui/WizardPage.h"
#include "scan/CarveJob.h"

namespace tarnwell {

class RawRecoveryPage final : public WizardPage {
    Q_OBJECT
public:
    // The columns of the files list.
    enum Column { NameColumn, TypeColumn, SizeColumn, OffsetColumn, StatusColumn };

    explicit RawRecoveryPage(WizardApp& app);
    ~RawRecoveryPage() override;

    CarveJob& Job() { return *job_; }
    CheckTree* Tree() const { return tree_; }
    QTreeWidget* List() const { return list_; }
    // Where a preview of the activated file will be placed; empty and hidden
    // until then.
    QWidget* PreviewSlot() const { return previewSlot_; }
    PreviewPane* Preview() const { return preview_; }
    // The default list beside the program; empty when there is none (the
    // built-in list is used then).
    const QString& DefaultListPath() const { return defaultListPath_; }
    // Positions in the job's items of the ticked file items, in tree order.
    std::vector<std::size_t> TickedItems() const;
    // A carved file's name as the command line writes it: the path of the
    // volume's entry that claims it ("DCIM/100CANON/IMG_0001.JPG"), else its
    // byte offset on the source and its extension ("1052672.jpg").
    QString FileName(const CarvedItem& item) const;
    std::uint64_t SourceOffset(const CarvedItem& item) const;

    void OnExit() override;

signals:
    void runFinished();
    void saveFinished();
    // A file was clicked or double-clicked, in the tree or the list: its
    // position in the job's items.
    void itemActivated(std::size_t index);

protected:
    void OnBack() override;

private:
    void Parse();
    void BeginTree();
    void AddFound(std::size_t index, const CarvedItem& item);
    // The run ended, at its end, by Stop or by a failure (already told).
    void RunDone(std::uint64_t found, bool stopped, bool failed);
    void LabelClicked(TreeItem item);
    void ShowFiles(TreeItem folder, TreeItem current);
    QTreeWidgetItem* AddRow(TreeItem file);
    void ListRowChanged(QTreeWidgetItem* row);
    void TreeTicked();
    void ChooseSettingsFile();
    void OpenSettings();
    void Save();
    void SaveDone(const CarveSaveReport& report, std::size_t asked, const QString& folder);
    void UpdateSave();
    void SetInputsEnabled(bool on);
    void ShowWorkControls(bool show);
    QString SourceText() const;

    QtPrompter prompter_;
    QtProgress progress_;
    FileIcons icons_;
    QString defaultListPath_;
    QLabel* source_;
    QLineEdit* path_;
    QPushButton* choosePath_;
    QPushButton* parse_;
    QCheckBox* loadDefaults_;
    QPushButton* setting_;
    CheckTree* tree_;
    QTreeWidget* list_;
    QWidget* previewSlot_;
    PreviewPane* preview_;
    QLineEdit* outputFolder_;
    QToolButton* browse_;
    QPushButton* save_;
    QProgressBar* bar_;
    QLabel* status_;
    QPushButton* pause_;
    QPushButton* resume_;
    QPushButton* stop_;
    int runs_ = 0;
    bool syncing_ = false;  // ticks are being copied between the tree and the list
    // The run in progress: its root and its category items, with their counts.
    TreeItem runRoot_ = nullptr;
    TreeItem shownFolder_ = nullptr;  // whose files the list shows
    std::map<std::string, std::pair<TreeItem, std::uint64_t>> categories_;
    std::unique_ptr<CarveJob> job_;  // last: it goes first, while what it reports to still exists
};

}  // namespace tarnwell
