/*
 * Runs the advanced-mode search for where a volume's file tables, cluster size and exFAT cluster
 * heap may be, and lets the user pick one of each. Building the page calls Start at once. Start
 * checks the session's selected volume, then launches a worker thread that runs
 * FindAdvancedCandidates into a shared TableCandidates. The worker reports through progress_,
 * prompter_ and control_, and when done queues Finished on the page's thread, which fills the
 * three drop-downs, best first. OnNext stores the chosen indices and the found lists in the
 * session and opens the results page. The destructor, OnExit and OnBack all stop and join the
 * worker before the page or the reader can go away.
 */
#include "gui/AdvancedInputPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "gui/Artwork.h"
#include "gui/EventText.h"
#include "gui/ScanResultsPage.h"
#include "gui/WizardApp.h"
#include "scan/AdvancedCandidates.h"

namespace tarnwell {

namespace {
QPushButton* WorkButton(const char* name, const char* text, art::Glyph glyph) {
    auto* b = new QPushButton(art::ButtonIcon(glyph), text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QComboBox* DropDown(const char* name) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->setMinimumWidth(220);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);  // "1. at byte …, score …" whole
    return c;
}

QLabel* Label(const char* name, const char* text) {
    auto* l = new QLabel(text);
    l->setObjectName(name);
    return l;
}

// Where the search found a table or heap, as a byte of the volume and its
// sector, with the weight that put it in its place when it was weighed.
template <typename Evidence>
QString PlaceText(std::size_t i, std::uint64_t position, std::uint32_t sectorSize, const std::vector<Evidence>& evidence) {
    // With i 0, position 1048576 and a sector size of 512, this gives "1. at byte 1048576 (sector
    // 2048)". A score is appended only when the evidence list reaches index i.
    QString text = QString("%1. at byte %2 (sector %3)").arg(i + 1).arg(position).arg(position / sectorSize);
    if (i < evidence.size()) text += QString(", score %1").arg(evidence[i].Score());
    return text;
}

QString ClusterText(std::size_t i, std::uint32_t value, bool exfat, const std::vector<ClusterEvidence>& evidence) {
    // exFAT lists the power of two; FAT the count of 512-byte sectors.
    const unsigned long long sectors = exfat ? (value <= 16 ? 1ull << value : 0) : value;
    QString text = exfat ? QString("2^%1 = %2 sectors").arg(value).arg(sectors) : QString("%1 sectors").arg(sectors);
    text += QString(" (%1 bytes)").arg(sectors * 512);
    if (i < evidence.size()) text += QString(", score %1").arg(evidence[i].Score());
    return text;
}

QString TableLabelText(TableKind kind) {
    // Every kind other than Ntfs, exFAT included, gets the FAT wording.
    return kind == TableKind::Ntfs ? "Where the MFT may begin:" : "Where the FAT may begin:";
}

// The recovery mode page's number, read as a decimal as far as it goes.
int MaximumOf(const std::string& text) {
    // strtoll stops at the first character that is not a digit, so "12abc" gives 12 and text with
    // no leading digits gives 0. Clamping to the int range before the cast keeps a very large
    // number from wrapping.
    const long long n = std::strtoll(text.c_str(), nullptr, 10);
    return CandidateLimit(static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)));
}
}  // namespace

AdvancedInputPage::AdvancedInputPage(WizardApp& app)
    : WizardPage(app, PageKind::AdvancedInput, "Where the volume's file tables may be"), prompter_(app.Answerer()) {
    prompter_.SetOwner(app.Window());
    auto* box = new QGroupBox("What the search found, best first:");
    auto* grid = new QGridLayout(box);
    tableLabel_ = Label("tableLabel", "Where the tables may begin:");
    tables_ = DropDown("tables");
    clusterLabel_ = Label("clusterLabel", "Cluster size:");
    clusters_ = DropDown("clusters");
    heapLabel_ = Label("heapLabel", "Where the cluster heap may begin:");
    heaps_ = DropDown("heaps");
    grid->addWidget(tableLabel_, 0, 0);
    grid->addWidget(tables_, 0, 1);
    grid->addWidget(clusterLabel_, 1, 0);
    grid->addWidget(clusters_, 1, 1);
    grid->addWidget(heapLabel_, 2, 0);
    grid->addWidget(heaps_, 2, 1);
    grid->setColumnStretch(2, 1);
    Body()->addWidget(box);
    auto* how = new QLabel("The first entry of each list is the most likely. Press Next to read the volume "
                           "with the entries chosen; if its files look wrong, go Back and try the next ones.");
    how->setObjectName("candidatesHint");
    how->setWordWrap(true);
    Body()->addWidget(how);
    Body()->addStretch(1);

    auto* work = new QHBoxLayout;
    bar_ = new QProgressBar;
    bar_->setObjectName("progress");
    bar_->setTextVisible(false);
    pause_ = WorkButton("pause", "Pause", art::Glyph::Pause);
    resume_ = WorkButton("resume", "Resume", art::Glyph::Resume);
    stop_ = WorkButton("stop", "Stop", art::Glyph::Stop);
    work->addWidget(bar_, 1);
    work->addWidget(pause_);
    work->addWidget(resume_);
    work->addWidget(stop_);
    Body()->addLayout(work);
    status_ = Label("status", "");
    status_->setWordWrap(true);
    Body()->addWidget(status_);

    connect(&progress_, &QtProgress::rangeChanged, bar_, &QProgressBar::setRange);
    connect(&progress_, &QtProgress::positionChanged, bar_, &QProgressBar::setValue);
    connect(&progress_, &QtProgress::statusChanged, status_, &QLabel::setText);
    // Pause and Resume act only while a search runs. Stop also needs kind_, which is cleared when
    // the page refuses to run. After a stop, Next is enabled, but OnNext returns early until a
    // result has arrived.
    connect(pause_, &QPushButton::clicked, this, [this] {
        if (!Searching()) return;
        control_.Pause();
        status_->setText(QString::fromStdString(StatusText(Event(Step::Paused))));
    });
    connect(resume_, &QPushButton::clicked, this, [this] {
        if (!Searching()) return;
        control_.Resume();
        status_->setText(QString::fromStdString(StatusText(Event(Step::Resumed))));
    });
    connect(stop_, &QPushButton::clicked, this, [this] {
        if (!kind_ || !Searching()) return;
        control_.RequestStop();
        status_->setText(QString::fromStdString(StatusText(Event(Step::ScanStopAsked))));
        BackButton()->setEnabled(true);
        NextButton()->setEnabled(true);
    });

    // Next and Back stay disabled until the search ends, is stopped or is refused. The cluster and
    // heap rows stay hidden until Start knows the table kind.
    NextButton()->setEnabled(false);
    BackButton()->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{clusterLabel_, clusters_, heapLabel_, heaps_}) w->hide();
    Start();
}

AdvancedInputPage::~AdvancedInputPage() {
    // The worker captures this page and uses result_, volume_, progress_, prompter_ and control_.
    // It must therefore be joined before those members are destroyed. The prompter is shut down
    // first, in the same order OnBack uses.
    prompter_.Shutdown();
    StopWorker();
}

void AdvancedInputPage::StopWorker() {
    // join blocks until FindAdvancedCandidates returns. After the join, joinable is false, so
    // later calls only repeat the stop request.
    control_.RequestStop();
    if (worker_.joinable()) worker_.join();
}

void AdvancedInputPage::OnExit() {
    StopWorker();
    status_->setText("Stopped.");
}

void AdvancedInputPage::ShowWorkControls(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{bar_, pause_, resume_, stop_}) w->setVisible(show);
}

// Nothing will run here: the user is told why and goes Back.
void AdvancedInputPage::Refuse(const std::string& why) {
    // Clearing kind_ makes Stop and Finished do nothing for this page.
    kind_.reset();
    prompter_.Inform(why);
    status_->setText(QString::fromStdString(why));
    ShowWorkControls(false);
    BackButton()->setEnabled(true);
}

void AdvancedInputPage::Start() {
    ScanSession& s = Session();
    volume_ = s.selectedVolume;
    maximum_ = MaximumOf(s.maxFileSystems);
    TableKind kind;
    // The page refuses a file system whose name maps to no table kind. It also refuses NTFS unless
    // the session's recovery mode is already Advanced.
    if (!TableKindForName(volume_.fileSystem, kind) ||
        (kind == TableKind::Ntfs && s.recoveryMode != RecoveryMode::Advanced)) {
        return Refuse("The advanced mode reads NTFS, FAT12, FAT16, FAT32 and exFAT volumes, not \"" +
                      volume_.fileSystem + "\". Go Back and choose another mode.");
    }
    clusterLabel_->show();
    clusters_->show();
    if (kind == TableKind::ExFat) {
        heapLabel_->show();
        heaps_->show();
        clusters_->setToolTip("exFAT keeps its cluster size as a power of two of 512-byte sectors");
    }
    tableLabel_->setText(TableLabelText(kind));
    if (!s.reader) return Refuse(MessageText(Event(Step::ReaderMissing)));
    // When a volume was chosen, its location is opened again through the session before the search
    // reads it.
    if (s.volumeChosen && !s.OpenReader(volume_.location))
        return Refuse("The volume " + volume_.location + " could not be opened.");
    // kind_ is set only after every check has passed, and Stop and Finished rely on it being set.
    kind_ = kind;
    const std::string starting = FinderStartStatus(kind);
    if (!starting.empty()) status_->setText(QString::fromStdString(starting));

    SectorReader* reader = s.reader.get();
    // A fresh result is allocated for each run, so found_, once handed to the session, is never
    // overwritten by a later search. The worker keeps a raw pointer to the session's reader, which
    // must outlive the thread.
    result_ = std::make_shared<TableCandidates>();
    worker_ = std::thread([this, reader, kind] {
        *result_ = FindAdvancedCandidates(*reader, volume_, kind, maximum_, progress_, prompter_, &control_);
        // The queued call runs Finished on the page's own thread, not on the worker's.
        QMetaObject::invokeMethod(this, [this] { Finished(); }, Qt::QueuedConnection);
    });
}

void AdvancedInputPage::Finished() {
    // This join waits only for the worker to return, since queuing this call is its last step.
    if (worker_.joinable()) worker_.join();
    if (!kind_ || !result_) return;
    found_ = result_;
    const TableCandidates& found = *found_;
    // Best first and with the scores, as `tarnwell candidates` lists them; a
    // tip gives the evidence behind each place.
    const bool exfat = *kind_ == TableKind::ExFat;
    // A sector size of 0 falls back to 512 for the sector numbers shown.
    const std::uint32_t unit = volume_.sectorSize == 0 ? 512 : volume_.sectorSize;
    tables_->clear();
    for (std::size_t i = 0; i < found.tables.size(); ++i) {
        tables_->addItem(PlaceText(i, found.tables[i], unit, found.tableEvidence));
        // Only table evidence is given the exFAT flag. An item gets a tooltip only when evidence
        // exists at its index.
        if (i < found.tableEvidence.size())
            tables_->setItemData(static_cast<int>(i), QString::fromStdString(EvidenceText(found.tableEvidence[i], exfat)),
                                 Qt::ToolTipRole);
    }
    clusters_->clear();
    for (std::size_t i = 0; i < found.clusterSizes.size(); ++i) {
        clusters_->addItem(ClusterText(i, found.clusterSizes[i], exfat, found.clusterEvidence));
        if (i < found.clusterEvidence.size())
            clusters_->setItemData(static_cast<int>(i), QString::fromStdString(EvidenceText(found.clusterEvidence[i])),
                                   Qt::ToolTipRole);
    }
    heaps_->clear();
    // Heaps are listed only for exFAT, so for FAT the heap list stays empty and its index is -1.
    if (exfat) {
        for (std::size_t i = 0; i < found.heaps.size(); ++i) {
            heaps_->addItem(PlaceText(i, found.heaps[i], unit, found.heapEvidence));
            if (i < found.heapEvidence.size())
                heaps_->setItemData(static_cast<int>(i), QString::fromStdString(EvidenceText(found.heapEvidence[i])),
                                    Qt::ToolTipRole);
        }
    }
    // Index 0 is the best-scored entry of each list.
    for (QComboBox* list : {tables_, clusters_, heaps_})
        if (list->count() > 0) list->setCurrentIndex(0);
    const FinderReport report = FinderEndReport(*kind_, found);
    prompter_.Inform(report.message);
    if (!report.status.empty()) status_->setText(QString::fromStdString(report.status));
    NextButton()->setEnabled(true);
    BackButton()->setEnabled(true);
    ShowWorkControls(false);
    emit searchFinished();
}

void AdvancedInputPage::OnNext() {
    // Without a finished result, or with an empty table or cluster list, nothing is stored and no
    // page opens.
    if (!found_ || tables_->currentIndex() < 0 || clusters_->currentIndex() < 0) return;
    ScanSession& s = Session();
    s.recoveryMode = RecoveryMode::Advanced;
    s.advanced.max = maximum_;
    s.advanced.table = tables_->currentIndex();
    s.advanced.cluster = clusters_->currentIndex();
    // An empty heap list gives -1, which is stored as 0.
    s.advanced.heap = std::max(0, heaps_->currentIndex());
    s.advanced.found = found_;
    auto* results = new ScanResultsPage(app_);
    // The results page gets copies of the lists as they stand, including what is selected, so the
    // user can see them there.
    results->MirrorAdvancedLists(*tableLabel_, *tables_, *clusters_, *heaps_);
    app_.Open(this, results);
}

void AdvancedInputPage::OnBack() {
    // Back is disabled while the search runs, so a Back request from anywhere else is ignored
    // until then.
    if (!BackButton()->isEnabled()) return;
    // The finder reads through the session's reader and reports to this page:
    // it must have ended before either goes.
    prompter_.Shutdown();
    StopWorker();
    WizardPage::OnBack();
}

}  // namespace tarnwell
