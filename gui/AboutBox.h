#pragma once
// The About box: banner, product title and version, what it is, its licence, OK.
// Dragged by any point; Escape and the close box close it.

#include <QDialog>

namespace tarnwell {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QPoint dragOffset_;
};

}  // namespace tarnwell
