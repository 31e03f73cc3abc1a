/*
 * Builds the frame every wizard page shares: a banner on top, a body layout for the page's own
 * controls, and a bar with a Help menu, Back and Next. Back hands the page to WizardApp::Back,
 * while Next calls the virtual OnNext, which does nothing unless a subclass overrides it. The Help
 * menu opens modal Help and About dialogs or the app's documentation.
 */
#include "gui/WizardPage.h"

#include <QLabel>
#include <QMenu>

#include "gui/AboutBox.h"
#include "gui/Artwork.h"
#include "gui/HelpWindow.h"
#include "gui/WizardApp.h"

namespace tarnwell {

// Painted first at 780 pixels wide; the Ignored horizontal policy lets the layout give it any
// width, and resizeEvent repaints it to fit.
BannerLabel::BannerLabel(const QString& subtitle) : subtitle_(subtitle) {
    setFixedHeight(kHeight);
    setMinimumWidth(200);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setPixmap(art::Banner(780, kHeight, subtitle_));
}

// Painted anew at the label's width: a stretched picture would squash the
// emblem and the lettering.
void BannerLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (pixmap().width() != width()) setPixmap(art::Banner(width(), kHeight, subtitle_));
}

WizardPage::WizardPage(WizardApp& app, PageKind kind, const QString& subtitle) : app_(app), kind_(kind) {
    // The name is "page" followed by the enum's integer value, so kind 3 gives "page3".
    setObjectName(QString("page%1").arg(static_cast<int>(kind)));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* banner = new BannerLabel(subtitle);
    banner->setObjectName("banner");
    outer->addWidget(banner);

    auto* content = new QWidget;
    body_ = new QVBoxLayout(content);
    body_->setContentsMargins(14, 10, 14, 6);
    // Stretch 1 gives the body all spare height; the banner and the button bar keep their own
    // heights.
    outer->addWidget(content, 1);

    auto* bar = new QWidget;
    buttons_ = new QHBoxLayout(bar);
    buttons_->setContentsMargins(14, 6, 14, 10);
    help_ = new QToolButton;
    help_->setObjectName("help");
    help_->setText("Help");
    help_->setIcon(art::ButtonIcon(art::Glyph::Help));
    help_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    help_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(help_);
    menu->setObjectName("helpMenu");
    auto* helpItem = menu->addAction("Help");
    helpItem->setObjectName("helpItem");
    connect(helpItem, &QAction::triggered, this, [this] {
        HelpWindow help(this);
        help.exec();
    });
    connect(menu->addAction("About"), &QAction::triggered, this, [this] {
        AboutBox about(this);
        about.exec();
    });
    auto* webPage = menu->addAction("Software Webpage");
    webPage->setObjectName("webPageItem");
    // Checked once, when the page is built, so documentationFiles must already be set; changing it
    // later leaves this page's item as it was.
    if (app_.DocumentationUrl().isEmpty()) {
        webPage->setEnabled(false);
        webPage->setToolTip("The documentation (README.md) is not installed on this machine.");
    } else {
        webPage->setToolTip("Opens the documentation (README.md) in your browser.");
    }
    menu->setToolTipsVisible(true);
    connect(webPage, &QAction::triggered, this, [this] { app_.OpenDocumentation(); });
    help_->setMenu(menu);
    buttons_->addWidget(help_);
    buttons_->addStretch(1);
    back_ = new QPushButton(art::ButtonIcon(art::Glyph::Back), "Back");
    back_->setObjectName("back");
    next_ = new QPushButton("Next");
    next_->setObjectName("next");
    next_->setIcon(art::ButtonIcon(art::Glyph::Next));
    // Right-to-left order puts the icon after the text.
    next_->setLayoutDirection(Qt::RightToLeft);  // the arrow after the word
    for (auto* b : {back_, next_}) {
        b->setAutoDefault(false);
        b->setMinimumWidth(92);
    }
    buttons_->addWidget(back_);
    buttons_->addWidget(next_);
    outer->addWidget(bar);

    connect(back_, &QPushButton::clicked, this, [this] { OnBack(); });
    connect(next_, &QPushButton::clicked, this, [this] { OnNext(); });
}

// The app shows the parent page again and frees this one.
void WizardPage::OnBack() { app_.Back(this); }

ScanSession& WizardPage::Session() const { return app_.session; }
QtPrompter& WizardPage::Prompt() const { return app_.Prompt(); }

}  // namespace tarnwell
