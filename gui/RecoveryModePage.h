#pragma once
// How the chosen volume is read: Standard, Advanced or Deep, the modes offered
// by the kind of its file system, or a raw recovery by file type, which any
// volume or drive allows and the only one offered where no parser reads it.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "gui/WizardPage.h"
#include "scan/ScanSession.h"

namespace tarnwell {

class RecoveryModePage final : public WizardPage {
    Q_OBJECT
public:
    RecoveryModePage(WizardApp& app, PageKind parentKind);

    RecoveryMode Mode() const { return mode_; }
    // Raw recovery is chosen: Next opens the raw recovery page.
    bool RawChosen() const { return rawChosen_; }

protected:
    void OnNext() override;

private:
    void ModeClicked(RecoveryMode mode);
    void ShowAdvancedControls(bool show);

    QRadioButton* standard_;
    QRadioButton* advanced_;
    QRadioButton* deep_;
    QRadioButton* raw_;
    QLabel* standardHint_;
    QLabel* advancedHint_;
    QLabel* deepHint_;
    QLabel* rawHint_;
    QLabel* rawOnly_;  // why only raw recovery is offered
    QLabel* maxLabel_;
    QLineEdit* max_;
    QLabel* maxHint_;
    QCheckBox* formatted_;
    VolumeEntry volume_;
    bool fatFamily_ = false;
    bool rawChosen_ = false;
    RecoveryMode mode_ = RecoveryMode::Standard;
};

}  // namespace tarnwell
