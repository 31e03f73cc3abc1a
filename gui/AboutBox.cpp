/*
 * Builds a dialog showing a banner, the product title with its version, a short description and
 * the licence text, with an OK button that accepts it. The two mouse handlers let the user drag
 * the window by pressing anywhere on it. A press records where the cursor sits relative to the
 * frame's top-left corner, and each later move with the left button held puts the frame back at
 * that same offset.
 */
#include "gui/AboutBox.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Version.h"
#include "gui/Artwork.h"
#include "gui/QtPrompter.h"

namespace tarnwell {

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("aboutBox");
    setWindowTitle(kProductCaption);
    setWindowIcon(art::AppIcon());
    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel;
    banner->setPixmap(art::Banner(380, 56, "Read-only file recovery"));
    layout->addWidget(banner);
    auto* title = new QLabel(QString("Tarnwell, version %1").arg(kVersionText));
    title->setObjectName("aboutTitle");
    QFont f = title->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    title->setFont(f);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* what = new QLabel("Finds lost and deleted files on drives, volumes and disk images, "
                            "and copies them to another drive. It only ever reads the source.");
    what->setObjectName("aboutDescription");
    what->setWordWrap(true);
    what->setAlignment(Qt::AlignCenter);
    layout->addWidget(what);
    auto* licence = new QLabel("Free software under the GNU General Public License, version 3 or any later "
                               "version (see the LICENSE file). It comes with no warranty.");
    licence->setObjectName("aboutLicence");
    licence->setWordWrap(true);
    licence->setAlignment(Qt::AlignCenter);
    layout->addWidget(licence);
    auto* ok = new QPushButton("OK");
    ok->setObjectName("ok");
    ok->setDefault(true);
    // OK is the only button. It accepts the dialog, and being the default it also answers Enter.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
    // The offset is recorded on a press of any button, but only a left-button drag uses it. For
    // example, with the frame at (100,100) and a press at (130,110), the offset is (30,10).
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void AboutBox::mouseMoveEvent(QMouseEvent* event) {
    // Continuing the example, moving the cursor to (200,150) places the frame at (170,140), so the
    // point that was grabbed stays under the cursor.
    if (event->buttons() & Qt::LeftButton) move(event->globalPosition().toPoint() - dragOffset_);
}

}  // namespace tarnwell
