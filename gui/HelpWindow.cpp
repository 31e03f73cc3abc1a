/*
 * A dialog that shows a fixed help text in a read-only plain text box above a single OK button
 * that accepts the dialog. Text() is static and returns the same string the window shows, so the
 * wording can be read without building a window.
 */
#include "gui/HelpWindow.h"

#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/Artwork.h"
#include "gui/QtPrompter.h"

namespace tarnwell {

// Returns one compile-time literal, so every call gives identical text; it is shown as plain text,
// so the quotes, dashes and numbered steps appear exactly as written and nothing is read as
// markup.
QString HelpWindow::Text() {
    return QStringLiteral(
        "Tarnwell only reads the drive or image you recover from: it never writes to it.\n"
        "\n"
        "The steps\n"
        "1. Choose what to recover from: a mounted volume, a whole drive, or an image file "
        "(\"Open image…\"). Then press Next.\n"
        "2. For a drive or an image, choose how its volumes are found:\n"
        "   - Standard Scan reads the partition table (MBR and GPT). Use it first.\n"
        "   - Advanced Scan searches every sector for lost volumes. It is slower; use it when a volume "
        "is missing from the standard list.\n"
        "3. Pick a volume in the list. If none was found, \"Raw recovery of the whole drive\" still "
        "finds files by their type.\n"
        "4. Choose the recovery mode:\n"
        "   - Standard reads the file system as it is. Use it first.\n"
        "   - Advanced searches the volume for its file tables, for a volume that was formatted or "
        "whose start is damaged.\n"
        "   - Deep searches the whole volume for the records of lost files. It is the slowest; use it "
        "when the other modes miss files.\n"
        "   - Treating a volume as RAW (raw recovery) finds files by their content alone. Where the "
        "volume's file system can still be read, a file found where a file's data began takes that "
        "file's name and folder, and is saved under them; the others are named by where they lie.\n"
        "5. Tick the files and folders you want, choose an output folder and press Save.\n"
        "\n"
        "What the colours mean\n"
        "Names in red are deleted files and folders. They can often be recovered, but parts of them "
        "may already have been overwritten.\n"
        "\n"
        "What the verdicts mean\n"
        "The Verdict column tells, for each deleted file, whether its bytes are still its own "
        "(point at a verdict to see why):\n"
        "   - Intact: no other file uses its space, and where its type has a structure, it holds to the end.\n"
        "   - Overwritten: some of its space belongs to another file now; those bytes are that file's.\n"
        "   - Damaged: its structure breaks part-way, so it may open broken or not at all.\n"
        "   - Partial: some of its bytes could not be read.\n"
        "The Verdict choice above the list shows only the deleted files of one verdict.\n"
        "\n"
        "Where to save\n"
        "Never save onto the drive you recover from: every file written there can overwrite the "
        "deleted files you are looking for. Choose a folder on another drive.\n");
}

// Each widget gets an object name that findChild or a style sheet can match: the dialog is
// "helpWindow", the text box "helpText" and the button "ok".
HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("helpWindow");
    // The title is the product caption followed by " Help".
    setWindowTitle(QString(kProductCaption) + " Help");
    setWindowIcon(art::AppIcon());
    auto* layout = new QVBoxLayout(this);
    // The text box is created without a parent and is owned by the dialog once the layout adds it.
    auto* text = new QPlainTextEdit(Text());
    text->setObjectName("helpText");
    text->setReadOnly(true);
    layout->addWidget(text);
    // Only an OK button is offered, so the dialog has no reject button and closes with an accepted
    // result when OK is pressed.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    // Without this connection, pressing OK would leave the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // This only sets the starting size; the user can still resize the window.
    resize(620, 460);
}

}  // namespace tarnwell
