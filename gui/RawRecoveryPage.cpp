/*
 * The raw recovery page. Parse loads the chosen signature lists into the CarveJob and starts a
 * worker run. The worker's finds are queued to this thread, where AddFound files them in a tree of
 * search, category and file, and mirrors the shown folder's files into a list with checkboxes.
 * syncing_ stops the two views echoing each other's tick changes. Tree items store 1 + the job's
 * item index. Save gathers every ticked index and starts a save run on the job; RunDone and
 * SaveDone put the controls back and report.
 */
#include "gui/RawRecoveryPage.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QSplitter>

#include <algorithm>
#include <functional>

#include "core/DisplayText.h"
#include "gui/Artwork.h"
#include "gui/SignatureSettingsBox.h"
#include "gui/WizardApp.h"

namespace tarnwell {

namespace {
// With autoDefault off, a button does not become the default button when it gets focus, so Enter
// pressed elsewhere does not press it.
QPushButton* ImageButton(const char* name, const char* text, art::Glyph glyph, const char* tip) {
    auto* b = new QPushButton(art::ButtonIcon(glyph), text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setToolTip(tip);
    return b;
}

// Tree items carry 0 for the roots and the categories, else 1 + the file's
// position in the job's items, which hold its own start and length.
quint64 FileData(std::size_t index) { return static_cast<quint64>(index) + 1; }

// The list's rows carry their tree item, so a tick in one is a tick in the other.
constexpr int kTreeItemRole = Qt::UserRole;
// A row also carries the job's item index, so a click can open the preview without going through
// the tree.
constexpr int kIndexRole = Qt::UserRole + 1;

// Gives "1 file" for one and "%1 files" otherwise, so 0 gives "0 files".
QString Files(std::uint64_t n) { return n == 1 ? QString("1 file") : QString("%1 files").arg(n); }

QString SizeText(std::uint64_t bytes) { return QString::fromStdString(BinarySizeText(bytes)); }

// The command line's words for a carved file's state.
const char* StatusWord(const CarvedItem& item) {
    // partial is tested before unverified, so an item with both flags shows "partial".
    if (item.partial) return "partial";
    if (item.unverified) return "unverified";
    return "ok";
}

// The tests run in the same order as StatusWord, so a row's tooltip always matches its status
// word.
const char* StatusTip(const CarvedItem& item) {
    if (item.partial) return "Only part of the file holds together; it may open damaged or not at all.";
    if (item.unverified) return "The end of the file was not found; its size is an estimate.";
    return "The file's start and end were both found.";
}
}  // namespace

// The prompter answers through the app's answerer, and its dialogs are owned by the main window.
// Next is hidden because saving happens on this page.
RawRecoveryPage::RawRecoveryPage(WizardApp& app)
    : WizardPage(app, PageKind::RawRecovery, "Raw recovery"), prompter_(app.Answerer()) {
    prompter_.SetOwner(app.Window());
    NextButton()->hide();
    BackButton()->setToolTip("Back");

    // The default list path is set only when FileSetting.txt exists beside the program; otherwise
    // it stays empty, and so does path_.
    const QString besideProgram = QCoreApplication::applicationDirPath() + "/FileSetting.txt";
    if (QFileInfo(besideProgram).isFile()) defaultListPath_ = besideProgram;

    source_ = new QLabel(SourceText());
    source_->setObjectName("rawSource");
    source_->setWordWrap(true);
    Body()->addWidget(source_);

    auto* group = new QGroupBox("File types");
    group->setObjectName("settingsGroup");
    auto* g = new QGridLayout(group);
    auto* heading = new QLabel(
        "Choose the file types to look for (the built-in list is used by default) and press Parse.");
    heading->setObjectName("settingsHeading");
    heading->setWordWrap(true);
    path_ = new QLineEdit(defaultListPath_);
    path_->setObjectName("settingsPath");
    path_->setPlaceholderText("only the built-in list; choose a settings file of your own with ...");
    choosePath_ = new QPushButton("...");
    choosePath_->setObjectName("chooseSettings");
    choosePath_->setAutoDefault(false);
    choosePath_->setToolTip("Choose a settings file of your own with more file types");
    parse_ = ImageButton("parse", "Parse", art::Glyph::Search,
                         "Look through the drive for files of the chosen types");
    loadDefaults_ = new QCheckBox("Load Default Items");
    loadDefaults_->setObjectName("loadDefaults");
    loadDefaults_->setToolTip("Look for the built-in file types: photos, documents, music, videos and archives");
    // On by default, so a first Parse looks for the built-in types even when no settings file is
    // chosen.
    loadDefaults_->setChecked(true);
    setting_ = ImageButton("setting", "Setting", art::Glyph::Add, "Add file types of your own to a settings file");
    auto* hint = new QLabel("Add file types of your own:");
    hint->setObjectName("settingHint");
    g->addWidget(heading, 0, 0, 1, 4);
    g->addWidget(path_, 1, 0, 1, 2);
    g->addWidget(choosePath_, 1, 2);
    g->addWidget(parse_, 1, 3);
    g->addWidget(loadDefaults_, 2, 0);
    g->addWidget(hint, 2, 1, Qt::AlignRight);
    g->addWidget(setting_, 2, 3);
    g->setColumnStretch(1, 1);
    Body()->addWidget(group);

    auto* split = new QSplitter;
    tree_ = new CheckTree;
    tree_->setObjectName("rawTree");
    list_ = new QTreeWidget;
    list_->setObjectName("filesList");
    list_->setColumnCount(5);
    list_->setHeaderLabels({"Name", "Type", "Size", "Offset", "Status"});
    list_->headerItem()->setToolTip(OffsetColumn, "Where the file begins on the drive, in bytes");
    list_->setColumnWidth(NameColumn, 200);
    list_->setColumnWidth(TypeColumn, 50);
    list_->setColumnWidth(SizeColumn, 90);
    list_->setColumnWidth(OffsetColumn, 100);
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setAlternatingRowColors(true);
    // A name that carries its folders is told apart by its end.
    list_->setTextElideMode(Qt::ElideLeft);
    // The file clicked last, as saving it would give it.
    previewSlot_ = new QWidget;
    previewSlot_->setObjectName("rawPreviewSlot");
    auto* previewLayout = new QVBoxLayout(previewSlot_);
    previewLayout->setContentsMargins(0, 0, 0, 0);
    preview_ = new PreviewPane;
    previewLayout->addWidget(preview_);
    split->addWidget(tree_);
    split->addWidget(list_);
    split->addWidget(previewSlot_);
    split->setSizes({260, 420, 280});
    Body()->addWidget(split, 1);

    auto* out = new QHBoxLayout;
    out->addWidget(new QLabel("Output folder:"));
    outputFolder_ = new QLineEdit;
    outputFolder_->setObjectName("outputFolder");
    outputFolder_->setPlaceholderText("a folder on another drive");
    out->addWidget(outputFolder_, 1);
    browse_ = new QToolButton;
    browse_->setObjectName("browse");
    browse_->setText("Browse");
    browse_->setIcon(art::ButtonIcon(art::Glyph::Browse));
    browse_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    browse_->setToolTip("Choose the folder to write the files into, on another drive");
    out->addWidget(browse_);
    save_ = ImageButton("save", "Save", art::Glyph::Save, "Write the ticked files into the output folder");
    // Save stays disabled until some file is ticked; UpdateSave and AddFound turn it on.
    save_->setEnabled(false);
    out->addWidget(save_);
    Body()->addLayout(out);

    auto* work = new QHBoxLayout;
    bar_ = new QProgressBar;
    bar_->setObjectName("progress");
    bar_->setTextVisible(false);
    pause_ = ImageButton("pause", "Pause", art::Glyph::Pause, "Pause");
    resume_ = ImageButton("resume", "Resume", art::Glyph::Resume, "Resume");
    stop_ = ImageButton("stop", "Stop", art::Glyph::Stop, "Stop; what was found until then stays listed");
    work->addWidget(bar_, 1);
    work->addWidget(pause_);
    work->addWidget(resume_);
    work->addWidget(stop_);
    Body()->addLayout(work);
    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    Body()->addWidget(status_);

    tree_->Initialize(true, true);
    // The progress bar and the pause, resume and stop buttons show only while a run or a save is
    // working.
    ShowWorkControls(false);

    // The job reports through this page's progress object and prompter, which it is built with.
    job_ = std::make_unique<CarveJob>(Session(), progress_, prompter_);

    // The progress object's range, position and status signals drive the bar and the status line
    // directly.
    connect(&progress_, &QtProgress::rangeChanged, bar_, &QProgressBar::setRange);
    connect(&progress_, &QtProgress::positionChanged, bar_, &QProgressBar::setValue);
    connect(&progress_, &QtProgress::statusChanged, status_, &QLabel::setText);
    connect(parse_, &QPushButton::clicked, this, [this] { Parse(); });
    connect(setting_, &QPushButton::clicked, this, [this] { OpenSettings(); });
    connect(choosePath_, &QPushButton::clicked, this, [this] { ChooseSettingsFile(); });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(browse_, &QToolButton::clicked, this, [this] {
        // The folder chooser is an optional callback on the app; a missing callback or an empty
        // answer leaves the field as it was.
        const QString folder = app_.chooseFolder ? app_.chooseFolder() : QString();
        if (!folder.isEmpty()) outputFolder_->setText(folder);
    });
    connect(pause_, &QPushButton::clicked, this, [this] { job_->Pause(); });
    connect(resume_, &QPushButton::clicked, this, [this] { job_->Resume(); });
    connect(stop_, &QPushButton::clicked, this, [this] { job_->Stop(); });
    connect(tree_, &CheckTree::labelClicked, this, [this](TreeItem item) { LabelClicked(item); });
    connect(tree_, &CheckTree::itemDoubleClicked, this, [this](TreeItem item) {
        // Roots and categories carry 0 and are ignored; a file's index is its data minus 1.
        if (quint64 data = tree_->GetItemData(item); data != 0) emit itemActivated(static_cast<std::size_t>(data - 1));
    });
    connect(tree_, &CheckTree::checkboxClicked, this, [this] { TreeTicked(); });
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row) { ListRowChanged(row); });
    auto activated = [this](QTreeWidgetItem* row) {
        if (row) emit itemActivated(static_cast<std::size_t>(row->data(0, kIndexRole).toULongLong()));
    };
    connect(list_, &QTreeWidget::itemClicked, this, activated);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, activated);
    // Both tree and list clicks end here. When the job gives no preview for the index, the pane
    // keeps what it showed.
    connect(this, &RawRecoveryPage::itemActivated, this, [this](std::size_t index) {
        if (auto preview = job_->Preview(index)) preview_->Show(FileName(job_->Item(index)), *preview);
    });
}

// The prompter is shut down before the job is reset.
RawRecoveryPage::~RawRecoveryPage() {
    prompter_.Shutdown();
    job_.reset();  // stops and waits for the worker
}

QString RawRecoveryPage::SourceText() const {
    const ScanSession& s = Session();
    const VolumeEntry& v = s.selectedVolume;
    // The size comes from the volume, else from the reader's length, else is 0.
    const std::uint64_t bytes = v.SizeBytes() > 0 ? v.SizeBytes() : s.reader ? s.reader->fileLength() : 0;
    // A whole-drive entry starting at sector 0 is described as the whole drive, its size capped by
    // the reader's length.
    if (v.foundBy == FoundBy::WholeSource && v.startSector == 0)
        return QString("Looking through the whole drive: %1.").arg(SizeText(s.reader ? std::min(bytes, s.reader->fileLength()) : bytes));
    return QString("Looking through %1 of the drive, from byte %2 on.").arg(SizeText(bytes)).arg(v.StartByte());
}

// item.start counts from the volume's start, so a volume at byte 1048576 with an item at 4096
// gives 1052676 on the drive.
std::uint64_t RawRecoveryPage::SourceOffset(const CarvedItem& item) const {
    return Session().selectedVolume.StartByte() + static_cast<std::uint64_t>(item.start);
}

// A find that took a volume file's name shows "folder/name"; any other is named by its drive
// offset and extension, for example "1052676.jpg".
QString RawRecoveryPage::FileName(const CarvedItem& item) const {
    if (!item.fileName.empty())
        return QString::fromStdString(item.folder.empty() ? item.fileName : item.folder + "/" + item.fileName);
    QString name = QString::number(SourceOffset(item));
    if (!item.extension.empty()) name += "." + QString::fromStdString(item.extension);
    return name;
}

// Back is ignored while disabled, which is during a run or a save, so leaving by another route
// cannot leave the worker behind.
void RawRecoveryPage::OnBack() {
    if (BackButton()->isEnabled()) WizardPage::OnBack();
}

void RawRecoveryPage::OnExit() {
    job_->Stop();
    status_->setText("Stopped.");
}

void RawRecoveryPage::ShowWorkControls(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{bar_, pause_, resume_, stop_}) w->setVisible(show);
}

void RawRecoveryPage::SetInputsEnabled(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{BackButton(), choosePath_, path_, setting_}) w->setEnabled(on);
}

// Checks run in order: no run already working, a volume with a size unless it is the whole source,
// then loading the lists. A failure at any step leaves the status at "Nothing was looked through."
// and the controls unchanged.
void RawRecoveryPage::Parse() {
    // A second worker on the same reader and engine would corrupt both.
    if (job_->Busy()) {
        prompter_.Inform("Please wait for other process to complete");
        return;
    }
    const QString notStarted = "Nothing was looked through.";
    const VolumeEntry& volume = Session().selectedVolume;
    if (volume.SizeBytes() == 0 && volume.foundBy != FoundBy::WholeSource) {
        prompter_.Inform("This volume has no size, so there is nothing to look through. "
                         "Go Back and give the sectors where it starts and ends.");
        status_->setText(notStarted);
        return;
    }
    // The built-in list is loaded with defaultListPath_, which may be empty.
    if (loadDefaults_->isChecked()) job_->LoadDefaults(defaultListPath_.toStdString());
    const QString path = path_->text().trimmed();
    if (!path.isEmpty() && !job_->LoadFile(path.toStdString())) {
        status_->setText(notStarted);
        return;
    }
    // Runs on the worker thread. The item is copied into the queued call, so AddFound never
    // touches the worker's copy.
    auto onFound = [this](std::size_t index, const CarvedItem& item) {
        QMetaObject::invokeMethod(this, [this, index, item] { AddFound(index, item); }, Qt::QueuedConnection);
    };
    // The failure flag is read here, while the run's result is fresh, and carried to RunDone with
    // the counts.
    auto done = [this](const CarveSummary& summary) {
        const std::uint64_t found = summary.filesFound;
        const bool stopped = summary.stopped;
        const bool failed = job_->LastRunFailed();
        QMetaObject::invokeMethod(
            this, [this, found, stopped, failed] { RunDone(found, stopped, failed); }, Qt::QueuedConnection);
    };
    // The tree gets its root before the worker's first find can arrive: finds
    // are delivered through this thread's event queue.
    if (job_->StartRun(onFound, done) != CarveStart::Started) {
        status_->setText(notStarted);
        return;
    }
    // Back, the settings controls and Parse stay disabled until RunDone.
    SetInputsEnabled(false);
    ShowWorkControls(true);
    parse_->setEnabled(false);
    BeginTree();
}

// Each Parse adds a new root, "Search N", under the earlier ones. Under it goes one category per
// distinct category in the engine's settings, in their order, each paired with a find count of 0.
void RawRecoveryPage::BeginTree() {
    categories_.clear();
    NewCheckItem root;
    root.text = QString("Search %1").arg(++runs_);
    root.icon = icons_.FolderIcon();
    runRoot_ = tree_->InsertItem(root);
    for (const SignatureRecord& s : job_->Engine()->Settings()) {
        if (categories_.count(s.category)) continue;
        NewCheckItem category;
        category.text = QString::fromStdString(s.category);
        category.icon = icons_.FolderIcon();
        categories_[s.category] = {tree_->InsertItem(category, runRoot_), 0};
    }
    tree_->Expand(runRoot_, CheckTree::ExpandIt);
}

// A find whose category has no node is dropped. Otherwise the category label is renamed with its
// count, for example "Photos (3)", and the file is added under it with the category's tick.
void RawRecoveryPage::AddFound(std::size_t index, const CarvedItem& item) {
    auto it = categories_.find(item.category);
    if (it == categories_.end()) return;
    auto& [node, count] = it->second;
    ++count;
    tree_->SetItemText(node, QString("%1 (%2)").arg(QString::fromStdString(item.category)).arg(count));
    NewCheckItem file;
    const QString name = FileName(item);
    file.text = QString("%1 (%2)").arg(name, SizeText(static_cast<std::uint64_t>(item.length)));
    file.icon = icons_.IconFor(name);
    file.data = FileData(index);
    file.checked = tree_->GetCheck(node);
    tree_->InsertItems({file}, node);
    if (file.checked) save_->setEnabled(true);
    // The row is listed only when the list shows this category or this run's root; the new file is
    // the category's last child.
    if (shownFolder_ == node || shownFolder_ == runRoot_) AddRow(tree_->Children(node).back());
}

// Categories with no finds are deleted; if the list showed one, it is emptied first. The map is
// then cleared, so any find arriving later has no category to join.
void RawRecoveryPage::RunDone(std::uint64_t found, bool stopped, bool failed) {
    BackButton()->setEnabled(true);
    setting_->setEnabled(true);
    parse_->setEnabled(true);
    ShowWorkControls(false);
    // Categories nothing was found of are only in the way.
    for (auto& [name, category] : categories_) {
        if (category.second != 0) continue;
        if (shownFolder_ == category.first) ShowFiles(nullptr, nullptr);
        tree_->DeleteItem(category.first);
    }
    categories_.clear();
    tree_->SetItemText(runRoot_, QString("Search %1 (%2)").arg(runs_).arg(Files(found)));

    QString line;
    // Failure wins over stop, and stop over an empty finish: a stop after 5 finds reads "Stopped:
    // 5 files found before the stop."
    if (failed)
        line = QString("The search failed; %1 found before it did.").arg(Files(found));
    else if (stopped)
        line = found > 0 ? QString("Stopped: %1 found before the stop.").arg(Files(found))
                         : QString("Stopped: no files were found before the stop.");
    else if (found == 0)
        line = "No files of the chosen types were found.";
    else
        line = QString("Finished: %1 found").arg(Files(found));
    QString box = line;
    if (stopped) box += "\nOnly part of the drive was looked through.";
    if (found > 0) box += "\nTick the files to keep, choose an output folder and press Save.";
    status_->setText(line);
    // A failure has been told already.
    if (!failed) prompter_.Inform(box.toStdString());
    // Ticks may already exist from earlier searches or from ticked categories, so Save follows the
    // tree.
    UpdateSave();
    emit runFinished();
}

// A file label shows its category with that file selected, then previews it; a root or category
// label shows its files.
void RawRecoveryPage::LabelClicked(TreeItem item) {
    if (quint64 data = tree_->GetItemData(item); data != 0) {
        ShowFiles(tree_->GetParentItem(item), item);
        emit itemActivated(static_cast<std::size_t>(data - 1));
        return;
    }
    ShowFiles(item, nullptr);
}

// The files of a category, or of every category of a search; none for null.
void RawRecoveryPage::ShowFiles(TreeItem folder, TreeItem current) {
    list_->clear();
    shownFolder_ = folder;
    if (!folder) return;
    for (TreeItem child : tree_->Children(folder)) {
        if (tree_->GetItemData(child) != 0) {
            QTreeWidgetItem* row = AddRow(child);
            if (child == current) list_->setCurrentItem(row);
        } else {
            for (TreeItem file : tree_->Children(child))
                if (tree_->GetItemData(file) != 0) AddRow(file);
        }
    }
}

// syncing_ keeps the itemChanged signals this construction raises from writing ticks back to the
// tree. The row stores the tree item's pointer and the job index.
QTreeWidgetItem* RawRecoveryPage::AddRow(TreeItem file) {
    const std::size_t index = static_cast<std::size_t>(tree_->GetItemData(file) - 1);
    const CarvedItem item = job_->Item(index);
    const QString name = FileName(item);
    syncing_ = true;
    auto* row = new QTreeWidgetItem(list_, {name, QString::fromStdString(item.extension),
                                            SizeText(static_cast<std::uint64_t>(item.length)),
                                            QString::number(SourceOffset(item)), StatusWord(item)});
    row->setIcon(NameColumn, icons_.IconFor(name));
    row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(OffsetColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setToolTip(StatusColumn, StatusTip(item));
    if (!item.fileName.empty())
        row->setToolTip(NameColumn, name + "\nThe name and folder of the volume's file whose data began where "
                                           "this one begins; it is saved under them.");
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(NameColumn, tree_->GetCheck(file) ? Qt::Checked : Qt::Unchecked);
    row->setData(0, kTreeItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(file)));
    row->setData(0, kIndexRole, QVariant::fromValue(static_cast<qulonglong>(index)));
    syncing_ = false;
    return row;
}

// The tree is touched only when the stored item still exists and its tick differs, so ticking a
// row never loops back to it.
void RawRecoveryPage::ListRowChanged(QTreeWidgetItem* row) {
    if (syncing_) return;
    auto* file = reinterpret_cast<TreeItem>(row->data(0, kTreeItemRole).value<quintptr>());
    const bool ticked = row->checkState(NameColumn) == Qt::Checked;
    if (tree_->IsItem(file) && tree_->GetCheck(file) != ticked) tree_->SetCheck(file, ticked);
}

// A tree tick can change many files at once, so every listed row re-reads its tick from the tree;
// rows whose item is gone are skipped.
void RawRecoveryPage::TreeTicked() {
    syncing_ = true;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = list_->topLevelItem(i);
        auto* file = reinterpret_cast<TreeItem>(row->data(0, kTreeItemRole).value<quintptr>());
        if (tree_->IsItem(file)) row->setCheckState(NameColumn, tree_->GetCheck(file) ? Qt::Checked : Qt::Unchecked);
    }
    syncing_ = false;
    UpdateSave();
}

void RawRecoveryPage::UpdateSave() { save_->setEnabled(!TickedItems().empty()); }

void RawRecoveryPage::ChooseSettingsFile() {
    const QString chosen = app_.chooseSettingsFile ? app_.chooseSettingsFile() : QString();
    path_->setText(chosen);  // a cancelled choice empties the path: only the defaults are loaded then
}

// The settings dialog is modal; the page waits here until it closes.
void RawRecoveryPage::OpenSettings() {
    SignatureSettingsBox dialog(app_, this);
    dialog.exec();
}

// Walks every search root and recurses through nodes whose data is 0, collecting the indices of
// ticked files from all searches.
std::vector<std::size_t> RawRecoveryPage::TickedItems() const {
    std::vector<std::size_t> ticked;
    std::function<void(TreeItem)> walk = [&](TreeItem item) {
        for (TreeItem child : tree_->Children(item)) {
            if (quint64 data = tree_->GetItemData(child); data != 0) {
                if (tree_->GetCheck(child)) ticked.push_back(static_cast<std::size_t>(data - 1));
            } else {
                walk(child);
            }
        }
    };
    for (TreeItem root = tree_->GetRootItem(); root; root = tree_->GetNextSiblingItem(root)) walk(root);
    return ticked;
}

// If the job does not start the save, the page keeps its controls as they are; the number of files
// asked for and the folder go to SaveDone for its message.
void RawRecoveryPage::Save() {
    const std::vector<std::size_t> ticked = TickedItems();
    const QString folder = outputFolder_->text().trimmed();
    const std::size_t asked = ticked.size();
    auto done = [this, asked, folder](const CarveSaveReport& report) {
        QMetaObject::invokeMethod(
            this, [this, report, asked, folder] { SaveDone(report, asked, folder); }, Qt::QueuedConnection);
    };
    if (job_->StartSave(ticked, folder.toStdString(), done)) {
        ShowWorkControls(true);
        BackButton()->setEnabled(false);
        parse_->setEnabled(false);
        save_->setEnabled(false);
    }
}

// A refusal reports that nothing was written. Otherwise, for 10 asked, 10 written, 0 failed and 4
// named, the message says all 10 files were written and 4 kept their old names and folders.
void RawRecoveryPage::SaveDone(const CarveSaveReport& report, std::size_t asked, const QString& folder) {
    ShowWorkControls(false);
    BackButton()->setEnabled(true);
    parse_->setEnabled(true);
    UpdateSave();

    QString text;
    if (!report.refused.empty()) {
        text = "Nothing was written: " + QString::fromStdString(report.refused);
    } else {
        if (report.written == asked && report.failed == 0 && report.named == 0)
            text = QString("All %1 written into %2, one folder per type.").arg(Files(asked), folder);
        else if (report.written == asked && report.failed == 0 && report.named == asked)
            text = QString("All %1 written into %2, under their old names and folders.").arg(Files(asked), folder);
        else if (report.written == asked && report.failed == 0)
            text = QString("All %1 written into %2: %3 under their old names and folders, the rest one folder per type.")
                       .arg(Files(asked), folder)
                       .arg(report.named);
        else
            text = QString("%1 of %2 written into %3.").arg(report.written).arg(Files(asked), folder);
        if (report.failed > 0) {
            text += QString("\n%1 could not be written:").arg(report.failed);
            // At most 8 error lines are listed; more are marked with "...".
            constexpr std::size_t kShown = 8;
            for (std::size_t i = 0; i < report.errors.size() && i < kShown; ++i)
                text += "\n" + QString::fromStdString(report.errors[i]);
            if (report.errors.size() > kShown) text += "\n...";
        }
        if (report.stopped) text += "\nSaving was stopped before the rest were written.";
    }
    // The status line takes only the message's first line; the prompter shows all of it.
    status_->setText(text.section('\n', 0, 0));
    prompter_.Inform(text.toStdString());
    emit saveFinished();
}

}  // namespace tarnwell
