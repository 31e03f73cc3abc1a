/*
 * A modal dialog for describing one file type by its signature: an extension, start and end bytes,
 * an optional size field, header and skip sizes, an approximate size and a category. The field
 * grid is built from the kRows table, and each row gets an info button. Fields() returns the
 * entries as raw text. Save passes them to BuildSignatureRecord and appends the record to the
 * settings file picked by ChooseFile. ChooseFile must succeed before Save does anything, and each
 * outcome is reported through the prompter.
 */
#include "gui/SignatureSettingsBox.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QToolTip>

#include <fstream>

#include "gui/Artwork.h"
#include "gui/EventText.h"
#include "gui/WizardApp.h"

namespace tarnwell {

namespace {
const char* const kExtensionTip = "The file name extension of these files, without a dot before it: jpg, mp3, avi.";
const char* const kExtensionClickTip = "Type the extension without the dot: jpg, not .jpg.";

struct FieldRow {
    const char* label;
    const char* name;
    const char* tip;
};

// kRows is matched by index to the constructor's edits array; the checkbox row, index 5, has no
// line edit there.
const FieldRow kRows[] = {
    {"File extension:", "extension", kExtensionTip},
    {"Starting signature:", "startSignature",
     "The bytes every such file begins with, separated by commas.\nFor a PNG file: 0x89,0x50,0x4E,0x47"},
    {"Ending signature:", "endSignature",
     "The bytes such a file ends with, if it has a fixed end.\nFor a PNG file: 0x49,0x45,0x4E,0x44,0xAE,0x42,0x60,0x82\n"
     "Optional: leave it empty if you do not know it."},
    {"Position of the size field:", "sizeOffset",
     "Where the file's header gives the file's size, in bytes from the file's start.\n"
     "Optional: leave it empty if you do not know it."},
    {"Length of the size field:", "sizeBytes",
     "How many bytes the size in the header takes.\nOptional: leave it empty if you do not know it."},
    {"The size counts the header too", "sizeIncludesHeader",
     "Tick this when the size in the header includes the header itself.\n"
     "Optional: leave it as it is if you do not know."},
    {"Header size:", "headerSize",
     "The size of the file's header, in bytes.\nOptional: leave it empty if you do not know it."},
    {"Bytes to skip after a find:", "skipSize",
     "After a file's start is found, the search goes on this many bytes further.\n"
     "Music files, for example, are mostly larger than 2 MiB: 2097152 here saves time.\n"
     "Optional: leave it empty to search on right after the start."},
    {"Approximate file size:", "approxSize",
     "About how large such files are, in bytes: taken when neither an ending signature nor a size field "
     "tells where a file ends.\nOptional when one of them is given."},
    {"Category:", "category", "The folder these files are listed and saved under, such as Pictures."},
};
}  // namespace

SignatureSettingsBox::SignatureSettingsBox(WizardApp& app, QWidget* parent)
    : QDialog(parent), app_(app), prompter_(app.Answerer()) {
    prompter_.SetOwner(this);
    setObjectName("page155");
    setWindowTitle(kProductCaption);
    setModal(true);
    setMinimumWidth(560);  // room for a ten-byte signature typed in hex

    auto* grid = new QGridLayout;
    // Allows from zero to 18 digits, so every numeric entry stays below 10^18 and fits a signed
    // 64-bit integer.
    auto* digits = new QRegularExpressionValidator(QRegularExpression("[0-9]{0,18}"), this);
    QLineEdit** edits[] = {&extension_, &start_,      &end_,     &sizeOffset_, &sizeBytes_,
                           nullptr,     &headerSize_, &skipSize_, &approxSize_, &category_};
    // Ten is the length of both kRows and edits; the three must change together.
    for (int i = 0; i < 10; ++i) {
        const FieldRow& row = kRows[i];
        if (edits[i]) {
            auto* edit = new QLineEdit;
            edit->setObjectName(row.name);
            // Indices 3 to 8 run from the size field's position to the approximate size. Index 5
            // is the checkbox and never reaches this line.
            if (i >= 3 && i <= 8) edit->setValidator(digits);
            *edits[i] = edit;
            grid->addWidget(new QLabel(row.label), i, 0);
            grid->addWidget(edit, i, 1);
        } else {
            // The checkbox carries its own text, so column 0 of this row is left empty.
            includesHeader_ = new QCheckBox(row.label);
            includesHeader_->setObjectName(row.name);
            grid->addWidget(includesHeader_, i, 1);
        }
        auto* info = new QToolButton;
        // Each info button gets its own name, from info1306 for row 0 to info1315 for row 9.
        info->setObjectName(QString("info%1").arg(1306 + i));
        info->setIcon(art::ButtonIcon(art::Glyph::Info));
        info->setAutoRaise(true);
        info->setToolTip(row.tip);
        // Only the extension's button switches, once clicked, to the shorter reminder about the
        // dot; every other button shows its row's hint again.
        const QString clickTip = i == 0 ? QString(kExtensionClickTip) : QString(row.tip);
        connect(info, &QToolButton::clicked, this, [info, clickTip] {
            // Setting the tool tip here means later hovering also shows the click text.
            info->setToolTip(clickTip);
            QToolTip::showText(info->mapToGlobal(info->rect().bottomLeft()), clickTip, info);
        });
        grid->addWidget(info, i, 2);
    }
    grid->setColumnStretch(1, 1);

    auto* group = new QGroupBox("Settings file the new file types are added to");
    auto* pathRow = new QHBoxLayout(group);
    path_ = new QLineEdit;
    path_->setObjectName("settingsPath");
    path_->setReadOnly(true);
    auto* choose = new QPushButton("...");
    choose->setObjectName("chooseFile");
    choose->setAutoDefault(false);
    choose->setToolTip("Choose the settings file; a file that exists is emptied first");
    auto* save = new QPushButton(art::ButtonIcon(art::Glyph::Save), "Save");
    save->setObjectName("save");
    save->setAutoDefault(false);
    save->setToolTip("Add this file type to the settings file");
    pathRow->addWidget(path_, 1);
    pathRow->addWidget(choose);
    pathRow->addWidget(save);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    // With auto-default off, a push button does not become the dialog's default just by having
    // focus.
    for (auto* b : buttons->buttons()) static_cast<QPushButton*>(b)->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(choose, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The prompter is shut down while the dialog it reports to still exists.
SignatureSettingsBox::~SignatureSettingsBox() { prompter_.Shutdown(); }

// The entries are copied without checks; turning them into values and rejecting bad ones is left
// to BuildSignatureRecord.
SignatureFields SignatureSettingsBox::Fields() const {
    SignatureFields f;
    f.extension = extension_->text().toStdString();
    f.start = start_->text().toStdString();
    f.end = end_->text().toStdString();
    f.sizeOffset = sizeOffset_->text().toStdString();
    f.sizeBytes = sizeBytes_->text().toStdString();
    f.headerSize = headerSize_->text().toStdString();
    f.skipSize = skipSize_->text().toStdString();
    f.approximateSize = approxSize_->text().toStdString();
    f.sizeIncludesHeader = includesHeader_->isChecked();
    f.category = category_->text().toStdString();
    return f;
}

void SignatureSettingsBox::ChooseFile() {
    // An unset chooser is treated like a cancelled choice.
    const QString chosen = app_.chooseNewSettingsFile ? app_.chooseNewSettingsFile() : QString();
    if (chosen.isEmpty()) return;
    path_->setText(chosen);
    // The previous file is forgotten before truncating. If creation fails, Save then does nothing
    // rather than append to the old file.
    file_.clear();
    // Created anew: an existing file is emptied before the first Save.
    std::ofstream created(chosen.toStdString(), std::ios::binary | std::ios::trunc);
    if (!created) {
        prompter_.Inform("file can not be created");
        return;
    }
    // The path is kept only after truncation succeeded, so every Save appends to a file emptied by
    // this choice.
    file_ = chosen.toStdString();
}

void SignatureSettingsBox::Save() {
    // With no settings file chosen, Save returns without a message.
    if (file_.empty()) return;
    std::string message;
    auto record = BuildSignatureRecord(Fields(), message);
    // When no record is built, the message BuildSignatureRecord wrote is shown instead of the
    // append result.
    if (record) message = AppendText(AppendSignatureRecord(file_, *record), file_);
    prompter_.Inform(message);
}

}  // namespace tarnwell
