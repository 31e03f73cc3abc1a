/*
 * Shows the chosen volume's name, file system and size as selectable labels. On Next it copies
 * that entry into the session's selected volume and opens the recovery-mode page, with this page
 * as its parent kind. entry_ is dereferenced again at Next, so the entry it points to must still
 * exist then.
 */
#include "gui/VolumeInformationPage.h"

#include <QFormLayout>
#include <QGroupBox>

#include "core/DisplayText.h"
#include "gui/RecoveryModePage.h"
#include "gui/WizardApp.h"

namespace tarnwell {

VolumeInformationPage::VolumeInformationPage(WizardApp& app, const VolumeEntry* entry)
    : WizardPage(app, PageKind::VolumeInformation, "The chosen volume"), entry_(entry) {
    auto* box = new QGroupBox("The volume you chose:");
    auto* form = new QFormLayout(box);
    // Each value gets an object name so it can be found by that name, and it can be selected with
    // the mouse for copying.
    auto value = [&](const char* name, const std::string& text) {
        auto* label = new QLabel(QString::fromStdString(text));
        label->setObjectName(name);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    form->addRow("Volume:", value("volumeName", entry->rootPath));
    form->addRow("File system:", value("volumeFileSystem", entry->fileSystem));
    form->addRow("Size:", value("volumeSize", BinarySizeText(entry->SizeBytes())));
    Body()->addWidget(box);
    Body()->addWidget(new QLabel("Press Next to choose how it is read."));
    Body()->addStretch(1);
    // Nothing is loaded here, so Next is usable at once.
    NextButton()->setEnabled(true);
}

void VolumeInformationPage::OnNext() {
    Session().selectedVolume = *entry_;
    app_.Open(this, new RecoveryModePage(app_, PageKind::VolumeInformation));
}

}  // namespace tarnwell
