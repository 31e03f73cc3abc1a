/*
 * A preview pane with a caption line, an optional notes line, and a stack that shows a blank page,
 * a picture, text or a hex dump. Show first calls Clear, builds the caption and the notes from the
 * preview's status, then chooses a stack page by preview kind, falling back to hex for pictures
 * that do not decode. The decoded picture is kept unscaled in original_. An event filter on the
 * picture label calls FitPicture on every resize, so the shown copy always follows the label's
 * size.
 */
#include "gui/PreviewPane.h"

#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QVBoxLayout>

#include "core/DisplayText.h"

namespace tarnwell {

PreviewPane::PreviewPane(QWidget* parent) : QWidget(parent) {
    setObjectName("preview");
    auto* layout = new QVBoxLayout(this);
    // With zero margins the pane's content fills the space its parent gives it.
    layout->setContentsMargins(0, 0, 0, 0);
    caption_ = new QLabel(this);
    caption_->setObjectName("previewCaption");
    // Plain text, so a file name containing markup characters is shown as written and not rendered
    // as rich text.
    caption_->setTextFormat(Qt::PlainText);
    // A long name must not widen the results page.
    caption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    message_ = new QLabel(this);
    message_->setObjectName("previewMessage");
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->hide();

    stack_ = new QStackedWidget(this);
    blank_ = new QWidget(stack_);
    picture_ = new QLabel(stack_);
    picture_->setObjectName("previewPicture");
    picture_->setAlignment(Qt::AlignCenter);
    // The label follows the pane, never the picture: the picture is scaled to it.
    picture_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    picture_->setMinimumSize(64, 64);
    // The pane filters the label's events to notice its resizes; see eventFilter.
    picture_->installEventFilter(this);
    text_ = new QPlainTextEdit(stack_);
    text_->setObjectName("previewText");
    text_->setReadOnly(true);
    hex_ = new QPlainTextEdit(stack_);
    hex_->setObjectName("previewHex");
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // A fixed-width font keeps the hex dump's columns lined up.
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The casts give the initializer list a single element type; the widgets are added in this
    // order, with blank_ as the first page.
    for (QWidget* w : {blank_, static_cast<QWidget*>(picture_), static_cast<QWidget*>(text_),
                       static_cast<QWidget*>(hex_)})
        stack_->addWidget(w);

    layout->addWidget(caption_);
    layout->addWidget(message_);
    layout->addWidget(stack_, 1);
    // The pane starts on the blank page with no caption and the notes hidden.
    Clear();
}

// Dropping original_ matters: FitPicture returns when it is null, so a later resize cannot bring
// back the previous file's picture.
void PreviewPane::Clear() {
    original_ = QPixmap();
    picture_->clear();
    text_->clear();
    hex_->clear();
    caption_->clear();
    message_->clear();
    message_->hide();
    stack_->setCurrentWidget(blank_);
}

void PreviewPane::Show(const QString& name, const FilePreview& preview) {
    Clear();
    // For a deleted, partly unreadable file the caption reads as the name, the size text,
    // "deleted" and "partly unreadable", joined by " · ".
    QStringList parts{name, QString::fromStdString(BinarySizeText(preview.size))};
    if (preview.deleted) parts << tr("deleted");
    if (preview.status == ExtractStatus::Partial) parts << tr("partly unreadable");
    if (preview.status == ExtractStatus::Failed) parts << tr("unreadable");
    caption_->setText(parts.join(QStringLiteral(" · ")));
    // The tooltip carries the whole name, because the caption's Ignored width policy lets a long
    // caption be cut.
    caption_->setToolTip(name);

    QStringList notes;
    const QString problem = QString::fromStdString(preview.problem);
    // A Failed status gets one note and a Partial status another; when the preview gives a problem
    // text, it is added after the colon.
    if (preview.status == ExtractStatus::Failed) {
        notes << (problem.isEmpty() ? tr("This file cannot be read.") : tr("This file cannot be read: %1").arg(problem));
    } else if (preview.status == ExtractStatus::Partial) {
        notes << (problem.isEmpty() ? tr("Part of this file could not be read; it reads as zeros there.")
                                    : tr("Part of this file could not be read: %1").arg(problem));
    }

    switch (preview.kind) {
        case PreviewKind::Empty:
            // A failed file already has its "cannot be read" note, so it is not also called empty.
            if (preview.status != ExtractStatus::Failed) notes << tr("This file is empty.");
            break;
        case PreviewKind::Image: {
            QImage image;
            // QImage finds the format from the bytes themselves; when they do not decode, the hex
            // view of the same bytes is shown instead.
            if (image.loadFromData(preview.bytes.data(), static_cast<int>(preview.bytes.size()))) {
                original_ = QPixmap::fromImage(image);
                stack_->setCurrentWidget(picture_);
                // The picture is scaled to the label's present size here; any later resize refits
                // it through eventFilter.
                FitPicture();
            } else {
                notes << tr("This picture could not be decoded; its first bytes are shown.");
                ShowHex(preview);
            }
            break;
        }
        case PreviewKind::Text: {
            // At most headBytes bytes are shown; QString::fromUtf8 turns invalid UTF-8 sequences
            // into replacement characters and does not fail.
            const std::size_t n = std::min(preview.bytes.size(), PreviewLimits{}.headBytes);
            text_->setPlainText(QString::fromUtf8(reinterpret_cast<const char*>(preview.bytes.data()),
                                                  static_cast<qsizetype>(n)));
            stack_->setCurrentWidget(text_);
            if (preview.cut) notes << tr("Only the beginning of this file is shown.");
            break;
        }
        case PreviewKind::Binary:
            notes << tr("No preview for this kind of file; its first bytes are shown.");
            ShowHex(preview);
            break;
    }
    // The notes line is shown only when there is something to say; otherwise it stays hidden from
    // Clear.
    if (!notes.isEmpty()) {
        message_->setText(notes.join(QLatin1Char('\n')));
        message_->show();
    }
}

void PreviewPane::ShowHex(const FilePreview& preview) {
    // HexView formats at most hexBytes bytes of the preview.
    hex_->setPlainText(QString::fromStdString(HexView(preview.bytes, PreviewLimits{}.hexBytes)));
    stack_->setCurrentWidget(hex_);
}

void PreviewPane::FitPicture() {
    if (original_.isNull()) return;
    // The room is at least 1×1, so scaled() is never asked for an empty size.
    const QSize room = picture_->contentsRect().size().expandedTo(QSize(1, 1));
    // A small picture keeps its size; only a larger one is made to fit.
    if (original_.width() <= room.width() && original_.height() <= room.height())
        picture_->setPixmap(original_);
    else
        picture_->setPixmap(original_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// Only resizes of the picture label trigger a refit. The base class result is returned, so the
// event is never consumed and the label still handles it.
bool PreviewPane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == picture_ && event->type() == QEvent::Resize) FitPicture();
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarnwell
