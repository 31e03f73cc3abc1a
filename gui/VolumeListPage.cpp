/*
 * Lists the volumes on the session's drive and hands one on. The session's scan mode decides how:
 * the table scan runs at once on the GUI thread, while the advanced search runs on a worker thread
 * and posts each volume, and then its end, back as queued calls. This way entries_ and the list
 * only change on the GUI thread. Each row finds its entry through an index kept in its data, so
 * filtering rebuilds only the rows. The custom start, end and file-system settings change the copy
 * handed on at Next. The worker is stopped and joined before the page leaves or is destroyed.
 */
#include "gui/VolumeListPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <set>

#include "core/DisplayText.h"
#include "fs/FileSystemRegistry.h"
#include "gui/Artwork.h"
#include "gui/PartitionScanPage.h"
#include "gui/RawRecoveryPage.h"
#include "gui/RecoveryModePage.h"
#include "gui/WizardApp.h"
#include "partition/PartitionScanner.h"

namespace tarnwell {

namespace {
// The same message is used by both scans and by the whole-drive route.
const char* const kNotOpened = "The drive or image could not be opened for reading.";
// The columns follow the header order set in the constructor.
enum Column { VolumeColumn, FileSystemColumn, SizeColumn, StartColumn };

QString Text(const std::string& s) { return QString::fromStdString(s); }

// The file system as users know it; a row typed in by hand is "Custom".
QString ShownFileSystem(const VolumeEntry& e) {
    if (e.foundBy == FoundBy::Manual) return "Custom";
    return FileSystemByName(e.fileSystem).shown;
}

// The row's volume length in its own sectors: exact where the table gave it.
std::int64_t SectorsOf(const VolumeEntry& e) {
    // A sector size of 0 counts as 512.
    const std::uint32_t unit = e.sectorSize == 0 ? 512 : e.sectorSize;
    if (e.sectorCount > 0) return static_cast<std::int64_t>(e.sectorCount);
    // Without an exact count, the length comes from whole MiBs. For example, 100 MiB at 512-byte
    // sectors is 100 × 2048 = 204800 sectors, and at 4096-byte sectors it is 100 × 256 = 25600.
    return e.SizeMiB() * ((1 << 20) / unit);
}

const char* const kChoose = "Select a volume and press Next.";
}  // namespace

SectorEdit::SectorEdit(QWidget* parent) : QAbstractSpinBox(parent) {
    // The validator accepts digits only, so no sign or separator can be typed.
    lineEdit()->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), this));
    lineEdit()->setText("0");
}

std::int64_t SectorEdit::Value() const { return LeadingNumber(lineEdit()->text()); }
void SectorEdit::SetValue(std::int64_t value) { lineEdit()->setText(QString::number(value)); }

// Any positive step moves up by exactly one and any negative step moves down by one, whatever the
// size of the step. The INT64_MAX guard keeps the increment from overflowing, and the down arrow
// stops at 0.
void SectorEdit::stepBy(int steps) {
    const std::int64_t v = Value();
    if (steps > 0 && v < INT64_MAX) SetValue(v + 1);
    if (steps < 0 && v > 0) SetValue(v - 1);
}

QAbstractSpinBox::StepEnabled SectorEdit::stepEnabled() const {
    // At 0 only the up arrow is offered, matching stepBy's floor.
    return Value() > 0 ? (StepUpEnabled | StepDownEnabled) : StepUpEnabled;
}

VolumeListPage::VolumeListPage(WizardApp& app)
    : WizardPage(app, PageKind::VolumeList, "The volumes found on the drive"), prompter_(app.Answerer()) {
    prompter_.SetOwner(app.Window());
    Body()->addWidget(new QLabel("Volumes found:"));
    list_ = new QTreeWidget;
    list_->setObjectName("volumeList");
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({"No.", "File system", "Size", "Start sector"});
    const int widths[] = {80, 120, 120, 120};
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
    auto* row = new QHBoxLayout;
    row->addWidget(list_, 1);
    auto* side = new QVBoxLayout;
    filter_ = new QPushButton(art::ButtonIcon(art::Glyph::Filter), "Filter Entries");
    filter_->setObjectName("filterEntries");
    filter_->setToolTip("Lists only the volumes of a known file system, each start once.");
    addCustom_ = new QPushButton(art::ButtonIcon(art::Glyph::Add), "Add Custom Volume");
    addCustom_->setObjectName("addCustomVolume");
    addCustom_->setToolTip("Adds a volume whose start and end sectors you type in.");
    for (QPushButton* b : {filter_, addCustom_}) b->setAutoDefault(false), side->addWidget(b);
    side->addStretch(1);
    row->addLayout(side);
    Body()->addLayout(row, 1);

    // What is left when no volume was found: the whole drive, carved by file type.
    noVolume_ = new QLabel("No volume was found on this drive. You can still recover files by their type "
                           "(raw recovery) from the whole drive.");
    noVolume_->setObjectName("noVolumeHint");
    noVolume_->setWordWrap(true);
    rawWhole_ = new QPushButton("Raw recovery of the whole drive");
    rawWhole_->setObjectName("rawWholeDrive");
    rawWhole_->setAutoDefault(false);
    auto* none = new QHBoxLayout;
    none->addWidget(noVolume_, 1);
    none->addWidget(rawWhole_);
    Body()->addLayout(none);
    // Both stay hidden until a scan ends with no entries; ShowNoVolume shows them.
    noVolume_->hide();
    rawWhole_->hide();

    custom_ = new QCheckBox("Change the start, end or file system of the selected volume");
    custom_->setObjectName("customSettings");
    Body()->addWidget(custom_);
    group_ = new QGroupBox;
    group_->setObjectName("customGroup");
    auto* grid = new QGridLayout(group_);
    grid->addWidget(new QLabel("Selected volume:"), 0, 0);
    selected_ = new QLabel;
    selected_->setObjectName("selectedVolume");
    grid->addWidget(selected_, 0, 1);
    grid->addWidget(new QLabel("Start sector:"), 1, 0);
    start_ = new SectorEdit;
    start_->setObjectName("startSector");
    grid->addWidget(start_, 1, 1);
    grid->addWidget(new QLabel("End sector:"), 1, 2);
    end_ = new SectorEdit;
    end_->setObjectName("endSector");
    grid->addWidget(end_, 1, 3);
    grid->addWidget(new QLabel("Treat file system as:"), 2, 0);
    treatAs_ = new QComboBox;
    treatAs_->setObjectName("treatAs");
    // Each name here must resolve through FileSystemByName, because RowClicked matches rows
    // against these items by parser.
    treatAs_->addItems({"exFAT", "ext", "FAT16", "FAT32", "HFS+", "NTFS", "RAW"});  // sorted
    // No treat-as choice at first; RowClicked or the user sets one.
    treatAs_->setCurrentIndex(-1);
    grid->addWidget(treatAs_, 2, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    Body()->addWidget(group_);

    auto* work = new QHBoxLayout;
    bar_ = new QProgressBar;
    bar_->setObjectName("progress");
    bar_->setTextVisible(false);
    stop_ = new QPushButton(art::ButtonIcon(art::Glyph::Stop), "Stop");
    stop_->setObjectName("stop");
    stop_->setAutoDefault(false);
    work->addWidget(bar_, 1);
    work->addWidget(stop_);
    Body()->addLayout(work);
    status_ = new QLabel;
    status_->setObjectName("status");
    Body()->addWidget(status_);

    // The scanner reports through progress_, possibly from the worker thread. With Qt's automatic
    // connection type those reports reach the bar and the status label queued on the GUI thread.
    connect(&progress_, &QtProgress::rangeChanged, bar_, &QProgressBar::setRange);
    connect(&progress_, &QtProgress::positionChanged, bar_, &QProgressBar::setValue);
    connect(&progress_, &QtProgress::statusChanged, status_, &QLabel::setText);
    // Stop only asks. The scan notices it through control_ and ends, which posts AdvancedFinished
    // as usual.
    connect(stop_, &QPushButton::clicked, this, [this] { control_.RequestStop(); });
    connect(custom_, &QCheckBox::toggled, this, [this](bool on) { EnableCustomGroup(on); });
    connect(addCustom_, &QPushButton::clicked, this, [this] { AddCustomVolume(); });
    connect(filter_, &QPushButton::clicked, this, [this] { FilterEntries(); });
    connect(rawWhole_, &QPushButton::clicked, this, [this] { RawWholeDrive(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { SelectionChanged(); });
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { RowClicked(item); });

    // The custom controls stay off until a scan yields rows.
    custom_->setEnabled(false);
    EnableCustomGroup(false);
    addCustom_->setEnabled(false);
    Session().ResetReader();
    // advanced_ also decides where AddCustomVolume puts its row: at the top in advanced mode, at
    // the end otherwise.
    advanced_ = Session().partitionScanMode == PartitionScanMode::Advanced;
    if (advanced_) {
        StartAdvancedScan();
    } else {
        // The table scan blocks until it is done, so the bar is simply set full after it.
        progress_.SetRange(0, 1000);
        StandardScan();
        progress_.SetPosition(1000);
    }
}

// The worker uses scanner_, progress_ and control_, so it is joined before those members are
// destroyed.
VolumeListPage::~VolumeListPage() {
    prompter_.Shutdown();
    StopWorker();
}

// The stop request comes before the join so a running search ends; with no worker, both steps do
// nothing.
void VolumeListPage::StopWorker() {
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
}

void VolumeListPage::OnExit() { StopWorker(); }

void VolumeListPage::EnableCustomGroup(bool on) { group_->setEnabled(on); }

// The row keeps its index into entries_ in column 0's data. A negative position appends the row.
void VolumeListPage::AddRow(std::size_t entry, int position) {
    const VolumeEntry& e = entries_[entry];
    auto* item = new QTreeWidgetItem(
        {Text(e.location), ShownFileSystem(e), Text(BinarySizeText(e.SizeBytes())), QString::number(e.startSector)});
    item->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(entry));
    list_->insertTopLevelItem(position < 0 ? list_->topLevelItemCount() : position, item);
}

// If the reader cannot be opened, the earlier rows and entries stay and only the message is shown.
void VolumeListPage::StandardScan() {
    ScanSession& s = Session();
    addCustom_->hide();  // the table road has no custom volumes
    scanner_.reset();
    s.ResetReader();
    if (!s.OpenReader(s.devicePath)) {
        Prompt().Inform(kNotOpened);
    } else {
        list_->clear();
        entries_.clear();
        scanner_ = std::make_unique<PartitionScanner>();
        scanner_->gptFormat = s.gptFormat;
        scanner_->progress = &progress_;
        // Runs on the GUI thread until every table is read.
        scanner_->ScanPartitionTables(*s.reader);
        for (const VolumeEntry& found : scanner_->Entries()) {
            entries_.push_back(found);
            entries_.back().location = std::to_string(entries_.size());  // numbered from 1, as the command line does
            AddRow(entries_.size() - 1, -1);
        }
        if (!entries_.empty()) custom_->setEnabled(true);
        // Shows the hint and the whole-drive button only when nothing was found.
        ShowNoVolume(entries_.empty());
    }
    filter_->setEnabled(true);
    bar_->hide();
    stop_->hide();
    progress_.SetStatus(entries_.empty() ? "" : kChoose);
}

void VolumeListPage::StartAdvancedScan() {
    ScanSession& s = Session();
    addCustom_->setEnabled(false);
    // Next stays off while the search runs. The open failure below turns it back on, since no
    // search will start.
    NextButton()->setEnabled(false);
    scanner_.reset();
    s.ResetReader();
    if (!s.OpenReader(s.devicePath)) {
        NextButton()->setEnabled(true);
        Prompt().Inform(kNotOpened);
        return;
    }
    auto scanner = std::make_unique<PartitionScanner>();
    scanner->progress = &progress_;
    // The scanner's flag is the inverse of the session's keepVolumeSize.
    scanner->skipVolumeSize = !s.keepVolumeSize;
    if (s.customRangeSet) {
        scanner->customStartSector = s.customStartSector;
        scanner->customEndSector = s.customEndSector;
    }
    scanner->control = &control_;
    // This callback runs on the worker thread. It copies the volume into a queued call, so
    // entries_ and the list only change on the GUI thread.
    scanner->onVolume = [this](const VolumeEntry& found) {
        QMetaObject::invokeMethod(
            this,
            [this, found] {
                entries_.push_back(found);
                entries_.back().location = std::to_string(entries_.size());
                AddRow(entries_.size() - 1, -1);
            },
            Qt::QueuedConnection);
    };
    // The old list is cleared only once the drive has opened.
    list_->clear();
    entries_.clear();
    // The scanner is stored before the thread starts because the worker reaches it through
    // scanner_.
    scanner_ = std::move(scanner);
    // While the worker runs, nothing on this page touches the entries or leaves.
    BackButton()->setEnabled(false);
    filter_->setEnabled(false);
    // The finish is posted after every volume the scan reported. Queued calls to one object run in
    // the order posted, so every row is added before AdvancedFinished runs.
    worker_ = std::thread([this] {
        scanner_->ScanForVolumes(*Session().reader);
        QMetaObject::invokeMethod(this, [this] { AdvancedFinished(); }, Qt::QueuedConnection);
    });
}

void VolumeListPage::AdvancedFinished() {
    // The worker's last step was posting this call, so the join returns almost at once.
    if (worker_.joinable()) worker_.join();
    BackButton()->setEnabled(true);
    // A stopped search lists only the volumes before the point it reached.
    const bool stopped = scanner_ && scanner_->Summary().stopped;
    Prompt().Inform(stopped ? "Searching stopped before the end. Only the volumes found until then are listed."
                            : QString("The search is done: %1 volume(s) found.").arg(entries_.size()).toStdString());
    scanner_.reset();
    ShowNoVolume(entries_.empty());
    if (list_->topLevelItemCount() > 0) custom_->setEnabled(true);
    addCustom_->setEnabled(true);
    filter_->setEnabled(true);
    bar_->hide();
    stop_->hide();
    NextButton()->setEnabled(true);
    progress_.SetStatus(entries_.empty() ? "" : kChoose);
    // Emitted only after the page is fully usable again.
    emit scanFinished();
}

void VolumeListPage::SelectionChanged() {
    QTreeWidgetItem* item = list_->currentItem();
    // Selection changes can leave no current item, for example while the list is being cleared.
    if (!item) return;
    selected_->setText(item->text(VolumeColumn));
    const std::int64_t start = LeadingNumber(item->text(StartColumn));
    start_->SetValue(start);
    // Start and end are in the row's own sectors (4096 bytes on a 4Kn drive).
    const std::size_t index = item->data(0, Qt::UserRole).toULongLong();
    const std::int64_t sectors = index < entries_.size() ? SectorsOf(entries_[index]) : 0;
    // The end is the last sector of the volume: a row at start 2048 with 204800 sectors gives 2048
    // + 204800 − 1 = 206847. An unknown length gives 0.
    end_->SetValue(sectors > 0 ? start + sectors - 1 : 0);
}

void VolumeListPage::RowClicked(QTreeWidgetItem* item) {
    // The choice whose parser reads the row's file system (FAT16 for FAT12, HFS+ for HFSX).
    const ParserKind parser = FileSystemByName(item->text(FileSystemColumn).trimmed().toStdString()).parser;
    // A file system without a parser leaves the choice as it was.
    if (parser == ParserKind::None) return;
    // The first item with the same parser wins, in the combo's order.
    for (int i = 0; i < treatAs_->count(); ++i)
        if (FileSystemByName(treatAs_->itemText(i).toStdString()).parser == parser)
            return treatAs_->setCurrentIndex(i);
}

void VolumeListPage::AddCustomVolume() {
    const std::size_t n = entries_.size();
    VolumeEntry e;
    // The location continues the numbering from entries_, whatever rows the list shows now.
    e.location = std::to_string(n + 1);
    e.fileSystem = "CUSTOM ";
    e.sizeText = "0";
    e.startSector = 0;
    // The drive's own sectors, as its other rows count them.
    if (!entries_.empty()) e.sectorSize = entries_.front().sectorSize;
    e.foundBy = FoundBy::Manual;
    custom_->setEnabled(true);
    // Ticking the box also enables the group, through its toggled connection.
    custom_->setChecked(true);
    entries_.push_back(e);
    // The row goes to the top in advanced mode and to the end otherwise. Either way it points at
    // the new last entry, index n.
    AddRow(n, advanced_ ? 0 : static_cast<int>(n));
    QTreeWidgetItem* item = list_->topLevelItem(advanced_ ? 0 : static_cast<int>(n));
    list_->setCurrentItem(item);
    // The selection handler may already have filled in values; both are set back to 0 here.
    start_->SetValue(0);
    end_->SetValue(0);
}

// Lists again only the volumes of a known file system, each start sector once;
// the entries themselves all stay.
void VolumeListPage::FilterEntries() {
    list_->clear();
    std::set<std::int64_t> starts;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const VolumeEntry& e = entries_[i];
        QString fs = Text(e.fileSystem).trimmed();
        // Entries with no file system, or with the unknown type's shown name, are left out.
        if (fs.isEmpty() || fs.compare(ShownName(FsType::Unknown), Qt::CaseInsensitive) == 0) continue;
        // Only the first entry with a given start sector is listed, in entries_ order, so a later
        // entry at the same start is hidden.
        if (!starts.insert(e.startSector).second) continue;
        AddRow(i, -1);
    }
}

void VolumeListPage::OnNext() {
    QTreeWidgetItem* item = list_->currentItem();
    // A current item that is not selected does not count as a choice.
    if (!item || !item->isSelected()) {
        Prompt().Inform(entries_.empty() ? "No volume was found. Use \"Raw recovery of the whole drive\", or go Back "
                                           "and try the Advanced Scan."
                                         : "Select a volume in the list first.");
        return;
    }
    // The custom settings change what is handed on, never the row: unticking
    // them hands on the volume as it was found.
    VolumeEntry entry = entries_[item->data(0, Qt::UserRole).toULongLong()];
    bool raw = false;
    if (custom_->isChecked()) {
        const std::int64_t start = start_->Value();
        const std::int64_t end = end_->Value();
        if (end < start) {
            Prompt().Inform("The end sector is before the start sector. Enter an end sector after the start.");
            end_->setFocus();
            return;
        }
        entry.startSector = start;
        // The size is whole MiBs from the sector range. For example, start 2048 and end 206847 at
        // 512-byte sectors give 204800 × 512 = 104857600 bytes, and shifting right by 20 gives
        // 100.
        entry.sizeText = std::to_string(end > start ? ((end - start + 1) * std::int64_t(entry.sectorSize)) >> 20 : 0);
        entry.sectorCount = end > start ? static_cast<std::uint64_t>(end - start + 1) : 0;
        const QString chosen = treatAs_->currentText();
        const FileSystemInfo& fs = FileSystemByName(chosen.toStdString());
        // RAW sends the volume to raw recovery. Any other known type replaces the file system with
        // that type's kind, and an unknown choice leaves it as found.
        if (chosen == "RAW") raw = true;
        else if (fs.type != FsType::Unknown) entry.fileSystem = fs.kind;
    }
    // The scanner is released before the next page opens.
    scanner_.reset();
    if (raw) return OpenRaw(entry);
    // A volume of no known kind goes on too: the recovery mode page offers
    // raw recovery for it, and says why that is all it offers.
    Session().selectedVolume = entry;
    app_.Open(this, new RecoveryModePage(app_, PageKind::VolumeList));
}

// The entry is taken by value, so marking it RAW does not touch the listed entry.
void VolumeListPage::OpenRaw(VolumeEntry entry) {
    entry.fileSystem = "RAW";
    Session().selectedVolume = entry;
    app_.Open(this, new RawRecoveryPage(app_));
}

void VolumeListPage::ShowNoVolume(bool none) {
    noVolume_->setVisible(none);
    rawWhole_->setVisible(none);
    // The button works only if the drive is open and has a nonzero length.
    rawWhole_->setEnabled(none && Session().reader && Session().reader->fileLength() > 0);
}

// The whole source as one volume, in its own sectors, carved as RAW.
void VolumeListPage::RawWholeDrive() {
    const SectorReader* reader = Session().reader.get();
    if (!reader || reader->fileLength() == 0) return Prompt().Inform(kNotOpened);
    VolumeEntry whole;
    // The reader's reported sector size is used, with 512 when none is reported.
    whole.sectorSize = reader->ReportedSectorSize() > 0 ? reader->ReportedSectorSize() : 512;
    // The division drops any trailing partial sector: 1000000000 bytes at 512 bytes per sector
    // gives 1953125 sectors.
    whole.sectorCount = reader->fileLength() / whole.sectorSize;
    whole.startSector = 0;
    whole.sizeText = MiBSizeText(whole.SizeBytes());
    whole.location = "whole drive";
    whole.foundBy = FoundBy::WholeSource;
    scanner_.reset();
    OpenRaw(whole);
}

void VolumeListPage::OnBack() {
    // Back is ignored while the advanced search runs, since the button is then disabled.
    if (!BackButton()->isEnabled()) return;
    StopWorker();
    WizardPage::OnBack();
}

}  // namespace tarnwell
