#pragma once
// The wizard's own help: the road from a drive to saved files in plain words,
// readable without a browser or a network.

#include <QDialog>

namespace tarnwell {

class HelpWindow final : public QDialog {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);
    // The text it shows.
    static QString Text();
};

}  // namespace tarnwell
