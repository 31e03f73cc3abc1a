/*
 * Shows what a scan found and lets the user tick, filter, search, preview and save it. The
 * constructor lays out the volume line, filter bar, a splitter with tree, list and preview, the
 * selection buttons, the output and search rows and the progress row, then starts a ScanJob whose
 * end is posted back to Finished. One RowSelection keyed by row ids holds every tick: the tree's
 * boxes read it through SetCheckSource, the list's boxes are refreshed from it in
 * SelectionChanged, and every change goes through Choose or SelectionChanged. The parser is read
 * only after the scan ended and while no save or search runs; saves and searches post their rows
 * and ends back by queued calls, and WorkDone restores the controls.
 */
#include "gui/ScanResultsPage.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSplitter>

#include "core/DisplayText.h"
#include "fs/FileSystemRegistry.h"
#include "gui/Artwork.h"
#include "gui/SaveEndPage.h"
#include "gui/VerdictText.h"
#include "gui/WizardApp.h"
#include "scan/FilePreview.h"

namespace tarnwell {

namespace {
// The text colour of deleted entries, in the tree and in the list.
const QColor kDeletedRed(255, 0, 0);

// A button with an icon and autoDefault off, so it does not become the default button when it
// takes focus.
QPushButton* ImageButton(const char* name, const char* text, art::Glyph glyph) {
    auto* b = new QPushButton(art::ButtonIcon(glyph), text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

// A text-only button with a tooltip and autoDefault off, like ImageButton.
QPushButton* PlainButton(const char* name, const char* text, const char* tip) {
    auto* b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    b->setToolTip(tip);
    return b;
}

// "FAT32 volume "CANON_DC" at sector 2048, 64.00 MiB, on card.img", as `tarnwell list` opens.
QString VolumeText(const VolumeEntry& v, const std::string& source) {
    const FileSystemInfo& fs = FileSystemByName(v.fileSystem);
    QString text = QString::fromStdString(std::string(fs.parser == ParserKind::None ? v.fileSystem : fs.shown)) + " volume";
    if (!v.label.empty()) text += " \"" + QString::fromStdString(v.label) + "\"";
    // A mounted volume's root is a folder; an image taken as one volume names itself there.
    if (!v.rootPath.empty() && QFileInfo(QString::fromStdString(v.rootPath)).isDir())
        text += " mounted at " + QString::fromStdString(v.rootPath);
    text += QString(" at sector %1").arg(v.startSector);
    if (const std::uint64_t bytes = v.SizeBytes()) text += ", " + QString::fromStdString(BinarySizeText(bytes));
    if (!source.empty()) {
        const auto slash = source.find_last_of('/');
        text += ", on " + QString::fromStdString(slash == std::string::npos ? source : source.substr(slash + 1));
    }
    return text;
}

// Rounds up to whole seconds, so 1 ms gives "1 s" and 0 ms "0 s"; 61000 ms gives "1 min 1 s"; from
// an hour on seconds are dropped, so 3725000 ms gives "1 h 2 min".
QString DurationText(qint64 ms) {
    const qint64 s = (ms + 999) / 1000;
    if (s < 60) return QString("%1 s").arg(s);
    if (s < 3600) return QString("%1 min %2 s").arg(s / 60).arg(s % 60);
    return QString("%1 h %2 min").arg(s / 3600).arg(s / 60 % 60);
}
}  // namespace

ScanResultsPage::ScanResultsPage(WizardApp& app)
    : WizardPage(app, PageKind::ScanResults, "Found files and folders"), prompter_(app.Answerer()) {
    // Questions from the job are shown over the application's window.
    prompter_.SetOwner(app.Window());
    NextButton()->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Volume:"));
    volumeData_ = new QLineEdit;
    volumeData_->setObjectName("volumeData");
    volumeData_->setReadOnly(true);
    top->addWidget(volumeData_, 1);
    Body()->addLayout(top);

    filter_ = new FilterBar;
    Body()->addWidget(filter_);

    auto* split = new QSplitter;
    tree_ = new CheckTree;
    tree_->setObjectName("fileTree");
    list_ = new CheckList;
    list_->setObjectName("detailList");
    preview_ = new PreviewPane;
    split->addWidget(tree_);
    split->addWidget(list_);
    split->addWidget(preview_);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 5);
    split->setStretchFactor(2, 3);
    split->setSizes({220, 400, 240});
    Body()->addWidget(split, 1);

    auto* choose = new QHBoxLayout;
    selectAll_ = PlainButton("selectAll", "Select all", "Ticks every file of the volume.");
    selectDeleted_ = PlainButton("selectDeleted", "Select all deleted", "Ticks every deleted file (shown in red).");
    selectNone_ = PlainButton("selectNone", "Clear selection", "Unticks everything.");
    selectionText_ = new QLabel;
    selectionText_->setObjectName("selectionText");
    for (QPushButton* b : {selectAll_, selectDeleted_, selectNone_}) {
        b->setEnabled(false);
        choose->addWidget(b);
    }
    choose->addWidget(selectionText_, 1);
    Body()->addLayout(choose);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Output folder:"), 0, 0);
    outputFolder_ = new QLineEdit;
    outputFolder_->setObjectName("outputFolder");
    outputFolder_->setPlaceholderText("a folder on another drive");
    grid->addWidget(outputFolder_, 0, 1);
    browse_ = new QToolButton;
    browse_->setObjectName("browse");
    browse_->setIcon(art::ButtonIcon(art::Glyph::Browse));
    browse_->setToolTip("Please choose a folder.");
    grid->addWidget(browse_, 0, 2);
    save_ = ImageButton("save", "Save", art::Glyph::Save);
    grid->addWidget(save_, 0, 3);
    grid->addWidget(new QLabel("Find:"), 1, 0);
    pattern_ = new QLineEdit;
    pattern_->setObjectName("searchPattern");
    grid->addWidget(pattern_, 1, 1);
    auto* hint = new QLabel("Part of a name, or a pattern such as *.jpg; \"|\" between patterns finds several: *.jpg|*.png");
    hint->setObjectName("searchHint");
    grid->addWidget(hint, 2, 1);
    search_ = ImageButton("search", "Search", art::Glyph::Search);
    grid->addWidget(search_, 1, 3);
    grid->setColumnStretch(1, 1);
    Body()->addLayout(grid);

    auto* work = new QHBoxLayout;
    bar_ = new QProgressBar;
    bar_->setObjectName("progress");
    bar_->setTextVisible(false);
    fileSize_ = new QLabel;
    fileSize_->setObjectName("fileSize");
    pause_ = ImageButton("pause", "Pause", art::Glyph::Pause);
    resume_ = ImageButton("resume", "Resume", art::Glyph::Resume);
    stop_ = ImageButton("stop", "Stop", art::Glyph::Stop);
    progressText_ = new QLabel;
    progressText_->setObjectName("progressText");
    work->addWidget(bar_, 1);
    work->addWidget(progressText_);
    work->addWidget(fileSize_);
    work->addWidget(pause_);
    work->addWidget(resume_);
    work->addWidget(stop_);
    Body()->addLayout(work);
    status_ = new QLabel;
    status_->setObjectName("status");
    status_->setWordWrap(true);
    Body()->addWidget(status_);

    // The advanced page's picks, kept beside the tree; never shown.
    mirrorTableLabel_ = new QLabel(this);
    mirrorTableLabel_->setObjectName("mirrorTableLabel");
    mirrorTables_ = new QComboBox(this);
    mirrorTables_->setObjectName("mirrorTables");
    mirrorClusters_ = new QComboBox(this);
    mirrorClusters_->setObjectName("mirrorClusters");
    mirrorHeaps_ = new QComboBox(this);
    mirrorHeaps_->setObjectName("mirrorHeaps");
    for (QWidget* w : std::initializer_list<QWidget*>{mirrorTableLabel_, mirrorTables_, mirrorClusters_, mirrorHeaps_})
        w->hide();

    tree_->Initialize(true, true);
    // One width per header label, in logical column order.
    list_->setColumnCount(kColumns);
    list_->setHeaderLabels(
        {"File(s) List", "Creation Time", "Access Time", "Modification Time", "Size", "Attribute", "Verdict"});
    list_->headerItem()->setToolTip(kVerdictColumn,
                                    "For a deleted file: whether its bytes are still its own. "
                                    "Point at a verdict to see what it rests on.");
    const int widths[kColumns] = {160, 140, 140, 140, 80, 70, 90};
    for (int c = 0; c < kColumns; ++c) list_->setColumnWidth(c, widths[c]);
    // Shown beside the name, where a narrow list still shows it; it stays the last column for the code.
    list_->header()->moveSection(kVerdictColumn, 1);
    list_->InitHeaderCheck();
    // Hits carry their folders: the end of a path, its name, is what tells them apart.
    list_->setTextElideMode(Qt::ElideLeft);
    // Back stays off while the scan runs; Finished, or a Start that fails, turns it on.
    BackButton()->setEnabled(false);

    // The range is kept so ProgressMoved can turn a position into a fraction.
    connect(&progress_, &QtProgress::rangeChanged, this, [this](int low, int high) {
        rangeLow_ = low, rangeHigh_ = high;
        bar_->setRange(low, high);
    });
    connect(&progress_, &QtProgress::positionChanged, this, [this](int position) { ProgressMoved(position); });
    connect(&progress_, &QtProgress::statusChanged, status_, &QLabel::setText);
    // These forward to the job; ShowWorkControls hides them once the work ends and shows them
    // again for a save or search.
    connect(pause_, &QPushButton::clicked, this, [this] { job_->Pause(); });
    connect(resume_, &QPushButton::clicked, this, [this] { job_->Resume(); });
    connect(stop_, &QPushButton::clicked, this, [this] { job_->Stop(); });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(search_, &QPushButton::clicked, this, [this] { Search(); });
    connect(browse_, &QToolButton::clicked, this, [this] { ChooseFolder(); });
    connect(tree_, &CheckTree::labelClicked, this, [this](TreeItem item) { LabelClicked(item); });
    connect(tree_, &CheckTree::itemDoubleClicked, this, [this](TreeItem item) { DoubleClicked(item); });
    // Every box shows the one selection and changes it.
    tree_->SetCheckSource(
        [this](TreeItem item) {
            switch (selection_.StateOf(tree_->GetItemData(item))) {
                case RowSelection::State::Checked: return Qt::Checked;
                case RowSelection::State::Partly: return Qt::PartiallyChecked;
                default: return Qt::Unchecked;
            }
        },
        [this](TreeItem item, bool check) { Choose({tree_->GetItemData(item)}, check); });
    // A list box maps its line to the row id stored in the row.
    connect(list_, &CheckList::rowCheckClicked, this, [this](int line, bool checked) { Choose({ListRow(line)}, checked); });
    // The header box ticks or unticks every row the list holds now, which under a long filter is
    // only the rows shown.
    connect(list_->Header(), &CheckHeader::boxToggled, this, [this](bool checked) {
        std::vector<RowId> rows;
        for (int i = 0; i < list_->topLevelItemCount(); ++i) rows.push_back(ListRow(i));
        Choose(rows, checked);
    });
    // With a filter on, "Select all" takes what the filter shows.
    connect(selectAll_, &QPushButton::clicked, this, [this] {
        if (activeFilter_) Choose(filterHits_, true);
        else if (job_->Parser()) Choose({job_->Parser()->Root()}, true);
    });
    connect(filter_, &FilterBar::changed, this, [this](const ResultFilter& f) { ApplyFilter(f); });
    // Moving the current item in the tree or the list previews that entry; ShowPreview itself
    // declines while the parser is busy.
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (TreeItem item = tree_->ItemOf(index)) ShowPreview(tree_->GetItemData(item));
    });
    connect(list_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item) ShowPreview(item->data(0, Qt::UserRole).value<quint64>());
    });
    connect(list_, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ShowPreview(item->data(0, Qt::UserRole).value<quint64>()); });
    connect(selectDeleted_, &QPushButton::clicked, this, [this] {
        selection_.SetWhere([](RowId, const EntryInfo& info) { return info.deleted; }, true);
        SelectionChanged();
    });
    connect(selectNone_, &QPushButton::clicked, this, [this] {
        selection_.Clear();
        SelectionChanged();
    });
    // Children are loaded only when a tree item is opened.
    tree_->SetChildrenLoader([this](TreeItem item) { LoadChildren(item); });

    // workTime_ times the scan for the estimate of time left; it restarts for each save and
    // search.
    volumeData_->setText(VolumeText(Session().selectedVolume, Session().SourcePath()));
    save_->setEnabled(false);  // until something is ticked
    workTime_.start();
    job_ = std::make_unique<ScanJob>(Session(), progress_, prompter_);
    if (app.parserMaker) job_->SetParserMaker(app.parserMaker);
    job_->judgeDeleted = true;
    // The end is posted with a queued call, so Finished runs on the page's thread whichever thread
    // reports it.
    job_->onScanFinished = [this](ScanOutcome outcome) {
        QMetaObject::invokeMethod(this, [this, outcome] { Finished(outcome); }, Qt::QueuedConnection);
    };
    if (!job_->Start()) {
        // Nothing runs on this page; Back is the way on, whatever the reason.
        BackButton()->setEnabled(true);
    }
}

// The prompter is shut down first so a worker waiting for an answer is released; only then can
// resetting the job wait for that worker to end.
ScanResultsPage::~ScanResultsPage() {
    prompter_.Shutdown();  // a worker waiting for an answer gets "No"
    job_.reset();          // stops and waits for the worker
}

// Copies the texts and current choice of the advanced page's lists into the hidden mirrors; only
// item texts are copied, not item data.
void ScanResultsPage::MirrorAdvancedLists(const QLabel& tableLabel, const QComboBox& tables,
                                        const QComboBox& clusters, const QComboBox& heaps) {
    mirrorTableLabel_->setText(tableLabel.text());
    const std::pair<QComboBox*, const QComboBox*> pairs[] = {
        {mirrorTables_, &tables}, {mirrorClusters_, &clusters}, {mirrorHeaps_, &heaps}};
    for (auto [mirror, source] : pairs) {
        mirror->clear();
        for (int i = 0; i < source->count(); ++i) mirror->addItem(source->itemText(i));
        mirror->setCurrentIndex(source->currentIndex());
    }
}

// Back is ignored while the button is off, whatever asks for it.
void ScanResultsPage::OnBack() {
    if (BackButton()->isEnabled()) WizardPage::OnBack();
}

// Only asks the job to stop; the page learns of the end through Finished or WorkDone.
void ScanResultsPage::OnExit() {
    job_->Stop();
    status_->setText("Stopping…");
}

void ScanResultsPage::ShowWorkControls(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{bar_, pause_, resume_, stop_}) w->setVisible(show);
}

// Every path emits scanFinished. A refused scan ends here without building the tree; without a
// parser nothing can be shown either.
void ScanResultsPage::Finished(ScanOutcome outcome) {
    BackButton()->setEnabled(true);
    if (outcome == ScanOutcome::Refused) return emit scanFinished();
    ShowWorkControls(false);
    FileSystemParser* parser = job_->Parser();
    if (!parser) return emit scanFinished();
    // The worker has ended: from here on the rows no longer change, so the tree
    // may read them.
    const RowId root = parser->Root();
    NewCheckItem newItem;
    newItem.text = QString::fromStdString(Session().rootFolderName);
    newItem.icon = icons_.FolderIcon();
    newItem.data = root;
    // A root with no first child gets no expander.
    newItem.mayHaveChildren = parser->FirstChild(root) != kNoRow;
    TreeItem item = tree_->InsertItem(newItem);
    // Indexing the selection over the parser is what gives the counts, the states of the boxes and
    // the found text their numbers.
    selection_.Index(*parser);
    for (QPushButton* b : {selectAll_, selectDeleted_, selectNone_}) b->setEnabled(true);
    ShowFoundText();
    // Expanding now loads the root's children through LoadChildren, which works because the scan
    // is no longer running.
    tree_->Expand(item, CheckTree::ExpandIt);
    SelectionChanged();
    // A filter typed while the scan ran applies now.
    if (auto f = filter_->Current(); f && f->Active()) ApplyFilter(*f);
    emit scanFinished();
}

// Until the selection is indexed there is nothing to count, so the text is cleared.
void ScanResultsPage::ShowFoundText() {
    if (!selection_.Indexed()) return progressText_->clear();
    const RowSelection::Totals& found = selection_.Found();
    progressText_->setText(QString("Found %1 files in %2 folders, %3 of them deleted.")
                               .arg(found.files)
                               .arg(found.folders)
                               .arg(found.deletedFiles));
}

// A list row keeps its row id in column 0 as quint64; a line out of range gives kNoRow.
RowId ScanResultsPage::ListRow(int line) const {
    auto* item = list_->topLevelItem(line);
    return item ? item->data(0, Qt::UserRole).value<quint64>() : kNoRow;
}

// A folder clears the preview; a file is previewed by name with what PreviewOf reads from the
// parser.
void ScanResultsPage::ShowPreview(RowId row) {
    FileSystemParser* parser = job_->Parser();
    // Reading waits for the scan, and never runs beside a save or a search on the same parser.
    if (!parser || !selection_.Indexed() || job_->WorkerBusy() || row == kNoRow) return;
    const EntryInfo info = parser->Info(row);
    if (info.folder) return preview_->Clear();
    preview_->Show(QString::fromStdString(info.name), PreviewOf(*parser, row));
}

// Texts in the list's column order: path, the three times, size, attributes and verdict word.
// Search calls it on its own thread.
QStringList ScanResultsPage::HitTexts(RowId row, const QString& path) {
    FileSystemParser* parser = job_->Parser();
    DetailTexts t = parser->FormatTimes(row);
    return {path, QString::fromStdString(t.created), QString::fromStdString(t.accessed),
            QString::fromStdString(t.modified), QString::fromStdString(parser->FormatSize(row)),
            QString::fromStdString(t.attributes), VerdictWord(job_->Verdicts().Of(row).kind)};
}

// The verdict's evidence goes into the tooltip, so pointing at the word shows what it rests on.
void ScanResultsPage::ShowVerdict(QTreeWidgetItem* item, RowId row) {
    const FileVerdict& verdict = job_->Verdicts().Of(row);
    item->setText(kVerdictColumn, VerdictWord(verdict.kind));
    item->setToolTip(kVerdictColumn, VerdictEvidenceText(verdict));
}

// The filter passes showCheck false and sets every box in one pass afterwards; deleted rows are
// painted red in every column.
void ScanResultsPage::AddHitRow(RowId row, const QStringList& texts, bool deleted, bool showCheck) {
    QTreeWidgetItem* item = list_->AddRow(texts, QVariant::fromValue<quint64>(row));
    ShowVerdict(item, row);
    if (showCheck)
        list_->SetRowChecked(list_->topLevelItemCount() - 1, selection_.StateOf(row) == RowSelection::State::Checked);
    if (deleted)
        for (int c = 0; c < texts.size(); ++c) item->setForeground(c, kDeletedRed);
}

// Before the scan has ended, or while a save or search runs, nothing is done; Finished applies the
// current filter later.
void ScanResultsPage::ApplyFilter(const ResultFilter& f) {
    FileSystemParser* parser = job_->Parser();
    if (!parser || !selection_.Indexed() || job_->WorkerBusy()) return;  // the scan's end applies it
    const bool wasShowing = activeFilter_.has_value();
    activeFilter_.reset();
    filterHits_.clear();
    // Switching the filter off clears the list only if a filter was showing there, and the count
    // goes back to all files found.
    if (!f.Active()) {
        if (wasShowing) list_->DeleteAllItems();
        filter_->SetCount(selection_.Found().files);
        return;
    }
    FilterResult result = FilterRows(*parser, f, [] { return true; }, &job_->Verdicts());
    if (result.end == SearchEnd::InvalidPattern) return;  // the bar says so
    activeFilter_ = f;
    list_->DeleteAllItems();
    listShowsSearchResults_ = true;
    // A list of hundreds of thousands of rows helps nobody and takes long to
    // build: the first ones are shown, all of them can be ticked.
    constexpr std::size_t kShown = 20000;
    const std::string root = Session().rootFolderName;
    // Every hit goes into filterHits_ so Select all can tick it, but only the first kShown get
    // rows: 50000 hits give 20000 rows and a status of "The first 20000 of 50000 files are
    // listed".
    for (std::size_t i = 0; i < result.hits.size(); ++i) {
        filterHits_.push_back(result.hits[i].row);
        const RowId row = result.hits[i].row;
        if (i < kShown)
            AddHitRow(row, HitTexts(row, QString::fromStdString(result.hits[i].DisplayPath(root))), parser->Info(row).deleted,
                      false);
    }
    list_->SetChecks([this](int line) { return selection_.StateOf(ListRow(line)) == RowSelection::State::Checked; });
    filter_->SetCount(static_cast<qint64>(result.hits.size()));
    if (result.hits.size() > kShown)
        status_->setText(QString("The first %1 of %2 files are listed; \"Select all\" ticks every one.")
                             .arg(kShown)
                             .arg(result.hits.size()));
}

// The single way a box's click reaches the selection.
void ScanResultsPage::Choose(const std::vector<RowId>& rows, bool chosen) {
    selection_.SetRows(rows, chosen);
    SelectionChanged();
}

// The tree's boxes read the selection when refreshed, the list's are set from it, and Save is
// enabled only with something ticked and no save or search running.
void ScanResultsPage::SelectionChanged() {
    tree_->RefreshChecks();
    // One pass: a row at a time would bring the header box up to date each time.
    list_->SetChecks([this](int line) { return selection_.StateOf(ListRow(line)) == RowSelection::State::Checked; });
    if (selection_.Empty()) {
        selectionText_->setText(selection_.Indexed() ? "Nothing selected: tick the files or folders to save." : QString());
    } else {
        // The file count takes "file" only for exactly one, followed by the ticked bytes as
        // BinarySizeText gives them.
        selectionText_->setText(QString("%1 %2, %3 selected")
                                    .arg(selection_.Files())
                                    .arg(selection_.Files() == 1 ? "file" : "files")
                                    .arg(QString::fromStdString(BinarySizeText(selection_.Bytes()))));
    }
    save_->setEnabled(!selection_.Empty() && !job_->WorkerBusy());
    emit selectionChanged();
}

// With a range of 0 to 1000, position 250 and 40 s spent, done is 0.25, the text "25 %" and the
// rest 40 × 0.75 / 0.25 = 120 s, shown as "about 2 min 0 s left". An empty or reversed range
// clears the text.
void ScanResultsPage::ProgressMoved(int position) {
    bar_->setValue(position);
    if (rangeHigh_ <= rangeLow_) return progressText_->clear();
    const double done = double(position - rangeLow_) / double(rangeHigh_ - rangeLow_);
    QString text = QString("%1 %").arg(int(done * 100));
    const qint64 spent = workTime_.elapsed();
    // Guessing the rest needs some of the work done and some time spent.
    if (done > 0.01 && done < 1 && spent > 2000) text += " · about " + DurationText(qint64(spent * (1 - done) / done)) + " left";
    progressText_->setText(text);
}

// Does nothing while the scan runs. The guard allows at most RowCount + 1 siblings, so sibling
// links that loop back cannot keep the loop going.
void ScanResultsPage::LoadChildren(TreeItem item) {
    FileSystemParser* parser = job_->Parser();
    if (!parser || job_->Outcome() == ScanOutcome::Running) return;
    // Children take their folder's tick, so opening a ticked folder keeps it ticked.
    const bool checked = tree_->GetCheck(item);
    std::vector<NewCheckItem> newItems;
    std::uint64_t guard = parser->RowCount() + 1;
    for (RowId r = parser->FirstChild(tree_->GetItemData(item)); r != kNoRow && guard-- > 0;
         r = parser->NextSibling(r)) {
        EntryInfo info = parser->Info(r);
        NewCheckItem newItem;
        newItem.text = QString::fromStdString(info.name);
        newItem.icon = info.folder ? icons_.FolderIcon() : icons_.IconFor(newItem.text);
        newItem.data = r;
        newItem.checked = checked;
        if (info.deleted) newItem.textColor = kDeletedRed;
        // Only a folder with a first child gets an expander; files never do.
        newItem.mayHaveChildren = info.folder && parser->FirstChild(r) != kNoRow;
        newItems.push_back(std::move(newItem));
    }
    tree_->InsertItems(newItems, item);
}

// nameOnly gives a one-column row with no verdict; the row's colour is copied from the tree item,
// so deleted entries stay red.
void ScanResultsPage::AddEntryRow(TreeItem item, bool nameOnly) {
    FileSystemParser* parser = job_->Parser();
    const RowId row = tree_->GetItemData(item);
    QStringList texts{tree_->GetItemText(item)};
    if (!nameOnly) {
        DetailTexts t = parser->FormatTimes(row);
        for (const std::string* s : {&t.created, &t.accessed, &t.modified}) texts << QString::fromStdString(*s);
        texts << QString::fromStdString(parser->FormatSize(row)) << QString::fromStdString(t.attributes)
              << VerdictWord(job_->Verdicts().Of(row).kind);
    }
    QTreeWidgetItem* rowItem = list_->AddRow(texts, QVariant::fromValue<quint64>(row));
    if (!nameOnly) ShowVerdict(rowItem, row);
    list_->SetRowChecked(list_->topLevelItemCount() - 1, selection_.StateOf(row) == RowSelection::State::Checked);
    if (auto color = tree_->Data(item)->textColor)
        for (int c = 0; c < texts.size(); ++c) rowItem->setForeground(c, *color);
}

// A folder shows its direct files, not its subfolders, with their details; a folder without
// children leaves the list as it was. A file shows only itself. Either way the filter's rows and
// hits are dropped.
void ScanResultsPage::LabelClicked(TreeItem item) {
    FileSystemParser* parser = job_->Parser();
    if (!parser || job_->Outcome() == ScanOutcome::Running) return;
    if (parser->Info(tree_->GetItemData(item)).folder) {
        tree_->EnsureChildren(item);
        if (!tree_->GetChildItem(item)) return;
        list_->DeleteAllItems();
        listShowsSearchResults_ = false;
        activeFilter_.reset();
        filterHits_.clear();
        for (TreeItem child : tree_->Children(item))
            if (!parser->Info(tree_->GetItemData(child)).folder) AddEntryRow(child, false);
    } else {
        list_->DeleteAllItems();
        listShowsSearchResults_ = false;
        activeFilter_.reset();
        filterHits_.clear();
        AddEntryRow(item, false);
    }
}

// A folder's files are listed by name only; a file is handled as a single click.
void ScanResultsPage::DoubleClicked(TreeItem item) {
    FileSystemParser* parser = job_->Parser();
    if (!parser || job_->Outcome() == ScanOutcome::Running) return;
    const RowId row = tree_->GetItemData(item);
    if (!parser->Info(row).folder) {
        // A double click shows the file; writing it is Save's, with the rest of the selection.
        LabelClicked(item);
        return;
    }
    tree_->EnsureChildren(item);
    if (!tree_->GetChildItem(item)) return;
    list_->DeleteAllItems();
    for (TreeItem child : tree_->Children(item))
        if (!parser->Info(tree_->GetItemData(child)).folder) AddEntryRow(child, true);
}

// Without the application's folder chooser nothing is chosen and the field keeps its text.
void ScanResultsPage::ChooseFolder() {
    const QString folder = app_.chooseFolder ? app_.chooseFolder() : QString();
    if (!folder.isEmpty()) outputFolder_->setText(folder);  // a cancelled choice keeps what was there
}

// The shared end of a save and a search: controls back, counts and boxes brought up to date.
void ScanResultsPage::WorkDone() {
    ShowWorkControls(false);
    BackButton()->setEnabled(true);
    ShowFoundText();
    SelectionChanged();
    emit workFinished();
}

// An empty folder asks once for one; a cancelled choice still sends the request with the field's
// text. Controls change only if the job accepts the save.
void ScanResultsPage::Save() {
    if (selection_.Empty()) return;  // the button is off then; a stray call writes nothing
    if (outputFolder_->text().trimmed().isEmpty()) ChooseFolder();
    SaveRequest request;
    request.outputFolder = outputFolder_->text().trimmed().toStdString();
    // The request carries the selection's chains, not the rows shown in the list.
    request.ticked = selection_.Chains();
    request.announceEnd = false;  // the end page says it
    const QString folder = outputFolder_->text().trimmed();
    auto done = [this, folder](const SaveReport& report) {
        QMetaObject::invokeMethod(this, [this, report, folder] { SaveDone(report, report.planned, folder); },
                                  Qt::QueuedConnection);
    };
    if (job_->StartSave(std::move(request), done)) {
        workTime_.restart();
        ShowWorkControls(true);
        BackButton()->setEnabled(false);
        save_->setEnabled(false);
    }
}

// The number asked is the report's planned count. A save that did not run leaves the page as it
// is; otherwise the status shows the headline and the end page opens.
void ScanResultsPage::SaveDone(const SaveReport& report, std::uint64_t asked, const QString& folder) {
    WorkDone();
    // Refused, or the user said No: the message said why, and the files are still here to save.
    if (!report.ran) return;
    const QString headline = SaveHeadline(CountsOf(report, asked));
    status_->setText(headline);
    fileSize_->clear();
    app_.Open(this, new SaveEndPage(app_, report, asked, folder));
}

void ScanResultsPage::Search() {
    if (job_->WorkerBusy() || !job_->Parser()) {
        // With the worker busy or no parser, the call with empty arguments lets the job give its
        // own wait message.
        job_->StartSearch({}, {});  // says "Please wait for other process to complete"
        return;
    }
    list_->DeleteAllItems();
    listShowsSearchResults_ = true;
    activeFilter_.reset();
    filterHits_.clear();
    const std::string root = Session().rootFolderName;
    FileSystemParser* parser = job_->Parser();
    // Runs on the search's thread for each hit; only the finished texts and flags are posted to
    // the page's thread to add the row.
    auto onHit = [this, parser, root](const SearchHit& hit) {
        // The texts are made here, on the search's thread, which owns the reading meanwhile.
        const RowId row = hit.row;
        QStringList texts = HitTexts(row, QString::fromStdString(hit.DisplayPath(root)));
        const bool deleted = parser->Info(row).deleted;
        QMetaObject::invokeMethod(this, [this, row, texts, deleted] { AddHitRow(row, texts, deleted); },
                                  Qt::QueuedConnection);
    };
    auto done = [this](SearchEnd) { QMetaObject::invokeMethod(this, [this] { WorkDone(); }, Qt::QueuedConnection); };
    // Controls change only if the job accepts the search; rows arrive as hits are found.
    if (job_->StartSearch(pattern_->text().toStdString(), onHit, done)) {
        workTime_.restart();
        ShowWorkControls(true);
        BackButton()->setEnabled(false);
    }
}

}  // namespace tarnwell
