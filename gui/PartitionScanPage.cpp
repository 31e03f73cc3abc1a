/*
 * The page where the user chooses how the volumes of the selected drive or image are found.
 * Standard Scan reads the partition table. Advanced Scan can also keep found volumes and limit the
 * search to a sector range. The radio and checkbox handlers only enable or disable the controls
 * that depend on them. OnNext copies every choice into the shared session, refuses a range whose
 * end lies before its start, and then opens the volume list page.
 */
#include "gui/PartitionScanPage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRegularExpressionValidator>

#include "gui/VolumeListPage.h"
#include "gui/WizardApp.h"

namespace tarnwell {

// Reads the digits at the start of the trimmed text and stops at the first non-digit, so " 123abc"
// gives 123, and "" or "abc" gives 0.
std::int64_t LeadingNumber(const QString& text) {
    std::int64_t n = 0;
    for (QChar c : text.trimmed()) {
        if (!c.isDigit()) break;
        // Stopping once n exceeds (INT64_MAX - 9) / 10 ensures that n * 10 + 9 still fits, so the
        // loop never overflows; a longer run of digits keeps only the leading ones that fit.
        if (n > (INT64_MAX - 9) / 10) break;  // keeps what fits
        n = n * 10 + c.digitValue();
    }
    return n;
}

// Records the device path in the session and shows it. The range fields start at 0 and 0, meaning
// the whole drive, and StandardClicked sets the starting choice.
PartitionScanPage::PartitionScanPage(WizardApp& app, const std::string& devicePath)
    : WizardPage(app, PageKind::ParsingMode, "How should the volumes of this drive be found?") {
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Selected drive or image:"));
    drive_ = new QLabel;
    drive_->setObjectName("selectedDrive");
    drive_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    top->addWidget(drive_, 1);
    Body()->addLayout(top);

    auto* box = new QGroupBox;
    auto* grid = new QGridLayout(box);
    standard_ = new QRadioButton("Standard Scan");
    standard_->setObjectName("standardScan");
    // The table scan reads MBR and GPT by itself; forcing a GPT walk only
    // matters for a GPT behind an MBR that still lists partitions of its own.
    gpt_ = new QCheckBox("GPT format", this);
    gpt_->setObjectName("gptFormat");
    gpt_->hide();
    advance_ = new QRadioButton("Advanced Scan");
    advance_->setObjectName("advanceScan");
    keepSize_ = new QCheckBox("Do not jump over the volumes found (also lists their backup copies; slower)");
    keepSize_->setObjectName("keepSize");
    custom_ = new QCheckBox("Search only part of the drive:");
    custom_->setObjectName("customSetting");
    startLabel_ = new QLabel("First sector:");
    endLabel_ = new QLabel("Last sector (0: to the end):");
    start_ = new QLineEdit;
    start_->setObjectName("startSector");
    end_ = new QLineEdit;
    end_->setObjectName("endSector");
    // With these validators the fields hold only digits or nothing; LeadingNumber still reads an
    // empty field as 0.
    for (QLineEdit* e : {start_, end_}) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), e));
    // The group makes the two radio buttons exclusive, so exactly one mode is checked once
    // StandardClicked has run.
    auto* group = new QButtonGroup(this);
    group->addButton(standard_);
    group->addButton(advance_);
    auto describe = [](const char* name, const char* text) {
        auto* l = new QLabel(text);
        l->setObjectName(name);
        l->setWordWrap(true);
        return l;
    };

    grid->addWidget(standard_, 0, 0, 1, 3);
    grid->addWidget(describe("standardHint", "Reads the partition table (MBR or GPT). Use this first."), 1, 1, 1, 2);
    grid->addWidget(advance_, 2, 0, 1, 3);
    grid->addWidget(describe("advanceHint",
                             "Searches every sector for lost volumes. Slower; use it when a volume is missing."),
                    3, 1, 1, 2);
    grid->addWidget(keepSize_, 4, 1, 1, 2);
    grid->addWidget(custom_, 5, 1, 1, 2);
    grid->addWidget(startLabel_, 6, 1);
    grid->addWidget(start_, 6, 2);
    grid->addWidget(endLabel_, 7, 1);
    grid->addWidget(end_, 7, 2);
    // Column 0 holds only the radio buttons; its minimum width indents the hints and options
    // beneath them.
    grid->setColumnMinimumWidth(0, 20);
    grid->setColumnStretch(2, 1);
    Body()->addWidget(box);
    Body()->addWidget(new QLabel("Choose a mode and press Next."));
    Body()->addStretch(1);

    // The range fields stay disabled until "Search only part of the drive" is ticked;
    // CustomClicked is the only place that changes this.
    for (QWidget* w : std::initializer_list<QWidget*>{startLabel_, endLabel_, start_, end_}) w->setEnabled(false);
    Session().devicePath = devicePath;
    // The reader is reopened on the new path only when the session already has one.
    if (Session().reader) Session().OpenReader(devicePath);  // a failure has said so; the page works on
    drive_->setText(QString::fromStdString(devicePath));
    start_->setText("0");
    end_->setText("0");
    StandardClicked();

    connect(standard_, &QRadioButton::clicked, this, [this] { StandardClicked(); });
    connect(advance_, &QRadioButton::clicked, this, [this] { AdvanceClicked(); });
    connect(custom_, &QCheckBox::clicked, this, [this] { CustomClicked(); });
}

// Standard Scan ignores both advanced options, so they are disabled here. setChecked(false) does
// not emit clicked, so CustomClicked is called directly to disable the range fields again.
void PartitionScanPage::StandardClicked() {
    standard_->setChecked(true);
    keepSize_->setEnabled(false);
    custom_->setEnabled(false);
    if (custom_->isChecked()) {
        custom_->setChecked(false);
        CustomClicked();
    }
}

// This enables the advanced options but leaves their ticks alone; the range fields already follow
// custom_'s existing tick.
void PartitionScanPage::AdvanceClicked() {
    advance_->setChecked(true);
    keepSize_->setEnabled(true);
    custom_->setEnabled(true);
}

void PartitionScanPage::CustomClicked() {
    const bool on = custom_->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{startLabel_, endLabel_, start_, end_}) w->setEnabled(on);
}

// Writes every choice to the session before opening the volume list. customRangeSet is cleared
// first, so a range entered on an earlier visit does not survive when the box is now unticked.
void PartitionScanPage::OnNext() {
    ScanSession& s = Session();
    s.devicePath = drive_->text().toStdString();
    s.keepVolumeSize = keepSize_->isChecked();
    s.partitionScanMode = standard_->isChecked() ? PartitionScanMode::Standard : PartitionScanMode::Advanced;
    s.gptFormat = gpt_->isChecked();
    s.customRangeSet = false;
    if (custom_->isChecked()) {
        const std::int64_t start = LeadingNumber(start_->text());
        const std::int64_t end = LeadingNumber(end_->text());
        // 0 is "to the end"; any other end before the start leaves nothing to search.
        if (end > 0 && end < start) {
            Prompt().Inform(QString("The last sector (%1) is before the first sector (%2). Enter a last sector "
                                    "after the first, or 0 to search to the end of the drive.")
                                .arg(end)
                                .arg(start)
                                .toStdString());
            // Focus and selection go back to the last-sector field so it can be retyped at once;
            // the page stays open and the session keeps customRangeSet false.
            end_->setFocus();
            end_->selectAll();
            return;
        }
        s.customRangeSet = true;
        s.customStartSector = start;
        s.customEndSector = end;
    }
    app_.Open(this, new VolumeListPage(app_));
}

}  // namespace tarnwell
