/*
 * Builds the page where the user picks how a volume is read: Standard, Advanced, Deep or a raw
 * recovery by file type. The constructor lays the radio buttons and their hints out in a grid,
 * looks up the parser for the volume's file-system name, hides the modes that parser lacks, and
 * leaves only raw recovery usable when no parser reads the volume. Every click goes through
 * ModeClicked, which clears the raw flag and the formatted tick and writes the mode into the
 * session. OnNext copies the mode, the volume and the maximum into the session and opens the raw,
 * advanced or results page.
 */
#include "gui/RecoveryModePage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QRegularExpressionValidator>

#include <utility>

#include "fs/FileSystemRegistry.h"
#include "gui/AdvancedInputPage.h"
#include "gui/RawRecoveryPage.h"
#include "gui/ScanResultsPage.h"
#include "gui/WizardApp.h"

namespace tarnwell {

namespace {
// Makes a word-wrapped hint label at nine tenths of its default point size, so a 10-point font
// becomes 9 points; the object name tells the hints apart.
QLabel* Description(const char* name, const char* text) {
    auto* label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    QFont small = label->font();
    small.setPointSizeF(small.pointSizeF() * 0.9);
    label->setFont(small);
    return label;
}
}  // namespace

RecoveryModePage::RecoveryModePage(WizardApp& app, PageKind parentKind)
    : WizardPage(app, PageKind::RecoveryMode, "How thoroughly should the volume be read?") {
    parentPageKind = parentKind;
    auto* box = new QGroupBox("Select Recovery Mode:");
    auto* grid = new QGridLayout(box);
    standard_ = new QRadioButton("Standard");
    standard_->setObjectName("standard");
    advanced_ = new QRadioButton("Advanced");
    advanced_->setObjectName("advanced");
    deep_ = new QRadioButton("Deep");
    deep_->setObjectName("deep");
    raw_ = new QRadioButton("Raw recovery (by file type)");
    raw_->setObjectName("raw");
    standardHint_ = Description("standardHint", "Reads the file system as it is. Fast; finds live and most deleted files.");
    advancedHint_ = Description("advancedHint",
                                "For a damaged volume: finds its tables and folders again. "
                                "Use when Standard shows nothing or nonsense.");
    deepHint_ = Description("deepHint", "Reads every record of the volume, also those the folders no longer name. Slower.");
    rawHint_ = Description("rawHint",
                           "Finds files by their contents (photos, documents, music) when the file system is gone. "
                           "Names and folders are lost.");
    maxLabel_ = new QLabel("Look for at most this many file systems:");
    maxLabel_->setObjectName("maxLabel");
    max_ = new QLineEdit;
    max_->setObjectName("maxFileSystems");
    // The pattern accepts digits only, and also an empty text, so the maximum handed to the
    // session may be empty; no upper bound is set here.
    max_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), max_));
    max_->setMaximumWidth(80);
    maxHint_ = new QLabel("(3 unless you change it)");
    maxHint_->setObjectName("maxHint");
    formatted_ = new QCheckBox("The card or drive was formatted after the files were lost");
    formatted_->setObjectName("formatted");
    rawOnly_ = new QLabel;
    rawOnly_->setObjectName("rawOnlyReason");
    rawOnly_->setWordWrap(true);
    rawOnly_->hide();
    // The group makes the four radio buttons exclusive even though they share the grid with hints
    // and the maximum's controls.
    auto* group = new QButtonGroup(this);
    for (QRadioButton* b : {standard_, advanced_, deep_, raw_}) group->addButton(b);
    // Each mode's button spans all four columns and its hint starts at column 1, so column 0, at
    // least 20 pixels wide, indents the hints; the maximum's label, field and hint share one row
    // under Advanced.
    int row = 0;
    grid->addWidget(rawOnly_, row++, 0, 1, 4);
    grid->addWidget(standard_, row++, 0, 1, 4);
    grid->addWidget(standardHint_, row++, 1, 1, 3);
    grid->addWidget(advanced_, row++, 0, 1, 4);
    grid->addWidget(advancedHint_, row++, 1, 1, 3);
    grid->addWidget(maxLabel_, row, 1);
    grid->addWidget(max_, row, 2);
    grid->addWidget(maxHint_, row++, 3);
    grid->addWidget(formatted_, row++, 1, 1, 3);
    grid->addWidget(deep_, row++, 0, 1, 4);
    grid->addWidget(deepHint_, row++, 1, 1, 3);
    grid->addWidget(raw_, row++, 0, 1, 4);
    grid->addWidget(rawHint_, row++, 1, 1, 3);
    grid->setColumnMinimumWidth(0, 20);
    grid->setColumnStretch(3, 1);
    Body()->addWidget(box);
    Body()->addStretch(1);

    // The page starts in Standard with the maximum's controls hidden; ModeClicked also writes
    // Standard into the session and clears driveFormatted.
    max_->setText("3");
    ShowAdvancedControls(false);
    formatted_->hide();
    standard_->setChecked(true);
    ModeClicked(RecoveryMode::Standard);
    // Only when the page was opened from the volume information or volume list page is the
    // session's volume taken; otherwise volume_ keeps its default value.
    if (parentPageKind == PageKind::VolumeInformation || parentPageKind == PageKind::VolumeList)
        volume_ = Session().selectedVolume;
    const QString kind = QString::fromStdString(volume_.fileSystem).trimmed();
    const ParserKind parser = FileSystemByName(kind.toStdString()).parser;
    // The FAT and exFAT parsers read a formatted volume's leftovers.
    fatFamily_ = parser == ParserKind::Fat16 || parser == ParserKind::Fat32 || parser == ParserKind::ExFat;
    // The radio buttons are hidden before the loop below, which reads isHidden to decide each
    // hint: FAT16, FAT32 and exFAT lose Deep, Ext loses Deep and Advanced, HFS+ loses Advanced,
    // other parsers keep every mode.
    if (fatFamily_) deep_->hide();
    else if (parser == ParserKind::Ext) deep_->hide(), advanced_->hide();
    else if (parser == ParserKind::HfsPlus) advanced_->hide();
    // A hint is shown exactly when its mode's button is not hidden; the Standard and raw hints are
    // not touched here.
    for (auto [mode, hint] : {std::pair{advanced_, advancedHint_}, std::pair{deep_, deepHint_}})
        hint->setVisible(!mode->isHidden());
    if (parser == ParserKind::None) {
        // No parser reads it: the file system's modes would only fail.
        for (QWidget* w : std::initializer_list<QWidget*>{standard_, standardHint_, advanced_, advancedHint_, deep_, deepHint_})
            w->setEnabled(false);
        // The message names the trimmed file-system text, or "none found" when that text is empty.
        rawOnly_->setText(QString("Tarnwell cannot read the file system of this volume (%1), so only a raw recovery "
                                  "can find files on it.")
                              .arg(kind.isEmpty() ? QString("none found") : kind));
        rawOnly_->show();
        // Checking the button in code emits no clicked signal, so the raw flag is set by hand;
        // mode_ stays Standard from the ModeClicked call above.
        raw_->setChecked(true);
        rawChosen_ = true;
    }

    connect(standard_, &QRadioButton::clicked, this, [this] { ModeClicked(RecoveryMode::Standard); });
    connect(advanced_, &QRadioButton::clicked, this, [this] { ModeClicked(RecoveryMode::Advanced); });
    connect(deep_, &QRadioButton::clicked, this, [this] { ModeClicked(RecoveryMode::Deep); });
    // ModeClicked runs first because it clears rawChosen_; in the other order raw recovery would
    // never be recorded. The session's mode is Standard during a raw recovery.
    connect(raw_, &QRadioButton::clicked, this, [this] {
        ModeClicked(RecoveryMode::Standard);
        rawChosen_ = true;
    });
    // This also fires when ModeClicked unticks the box, writing false once more.
    connect(formatted_, &QCheckBox::toggled, this, [this](bool on) { Session().driveFormatted = on; });
}

// Hiding also hides the formatted box; showing it is left to ModeClicked, which offers it only for
// the FAT family.
void RecoveryModePage::ShowAdvancedControls(bool show) {
    for (QWidget* w : std::initializer_list<QWidget*>{maxLabel_, max_, maxHint_}) w->setVisible(show);
    if (!show) formatted_->hide();
}

// Any click resets the raw flag and the formatted answer, so switching away from Advanced or raw
// never keeps a stale choice.
void RecoveryModePage::ModeClicked(RecoveryMode mode) {
    rawChosen_ = false;
    Session().driveFormatted = false;
    formatted_->setChecked(false);
    mode_ = mode;
    ShowAdvancedControls(mode == RecoveryMode::Advanced);
    if (mode == RecoveryMode::Advanced)
        formatted_->setVisible(fatFamily_);
    Session().recoveryMode = mode;
}

// The raw flag wins over the mode. The maximum is copied as typed, for example "3", even when its
// field is hidden.
void RecoveryModePage::OnNext() {
    ScanSession& s = Session();
    s.recoveryMode = mode_;
    s.selectedVolume = volume_;
    s.maxFileSystems = max_->text().toStdString();
    if (rawChosen_)
        app_.Open(this, new RawRecoveryPage(app_));
    else if (mode_ == RecoveryMode::Advanced)
        app_.Open(this, new AdvancedInputPage(app_));
    else
        app_.Open(this, new ScanResultsPage(app_));
}

}  // namespace tarnwell
