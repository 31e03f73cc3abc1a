#pragma once
// The preview beside the results: a picture scaled to fit, a text, or the
// first bytes in hex, under a caption with the name, the size and what is
// wrong with the file. It only shows what the engine read.

#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QWidget>

#include "scan/FilePreview.h"

namespace tarnwell {

class PreviewPane final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    void Show(const QString& name, const FilePreview& preview);
    void Clear();

    QLabel* Caption() const { return caption_; }
    QLabel* Message() const { return message_; }
    QLabel* Picture() const { return picture_; }
    QPlainTextEdit* Text() const { return text_; }
    QPlainTextEdit* Hex() const { return hex_; }
    // The widget on show: Picture(), Text(), Hex() or an empty one.
    QWidget* Current() const { return stack_->currentWidget(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowHex(const FilePreview& preview);
    void FitPicture();

    QLabel* caption_;
    QLabel* message_;
    QStackedWidget* stack_;
    QWidget* blank_;
    QLabel* picture_;
    QPlainTextEdit* text_;
    QPlainTextEdit* hex_;
    QPixmap original_;
};

}  // namespace tarnwell
