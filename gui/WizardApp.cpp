/*
 * Runs the wizard's window and page flow. WizardWindow shows pages in a stack and filters keys for
 * the whole application. WizardApp owns the window, the session, the instance lock and the
 * prompter, and maps each page kind to its newest page. Open pushes a page and records which page
 * it came from. Back shows that parent again and deletes the current page later. Run calls
 * InitInstance first. Exit asks for confirmation, lets the current page stop its work, and ends
 * through endProcess, which callers can replace in Options along with URL opening.
 */
#include "gui/WizardApp.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QUrl>

#include <cstdio>
#include <cstdlib>

#include "gui/Artwork.h"
#include "gui/DriveSelectionPage.h"
#include "gui/WizardPage.h"

namespace tarnwell {

WizardWindow::WizardWindow(WizardApp& app) : app_(app) {
    setObjectName("wizard");
    setWindowTitle(kProductCaption);
    setWindowIcon(art::AppIcon());
    stack_ = new QStackedWidget;
    setCentralWidget(stack_);
    resize(780, 520);
    // The filter is installed on the application, so it sees key events for every widget;
    // eventFilter then keeps only those in this window.
    qApp->installEventFilter(this);
}

void WizardWindow::closeEvent(QCloseEvent* event) {
    event->ignore();  // the answer decides; Yes ends the process itself
    app_.RequestExit();
}

bool WizardWindow::eventFilter(QObject* watched, QEvent* event) {
    // Escape never closes a page; Return presses the page's Next where it has
    // one to press. Dialogs are windows of their own and keep their keys.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // Other windows, and keys other than Return, Enter and Escape, pass through untouched.
        if (!widget || widget->window() != this || !(enter || key == Qt::Key_Escape))
            return QMainWindow::eventFilter(watched, event);
        // A multi-line edit takes Return as a new line.
        if (enter && (qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QTextEdit*>(widget)))
            return QMainWindow::eventFilter(watched, event);
        // Only a real key press clicks Next, and not an auto-repeat, so holding Return cannot skip
        // several pages. ShortcutOverride events are swallowed as well.
        if (enter && event->type() == QEvent::KeyPress && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            if (auto* page = app_.Current())
                if (QPushButton* next = page->NextButton(); next->isVisible() && next->isEnabled()) next->click();
        // Escape, and any Return or Enter that did not press Next, are consumed here.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

namespace {
QStringList DefaultDocumentation() {
    // Candidates are tried in list order, with the installed paths first.
    QStringList files{"/usr/share/doc/tarnwell-gui/README.md", "/usr/share/doc/tarnwell/README.md"};
    // A program in a build tree (build/gui/tarnwell-gui) has the sources' README
    // a few folders up.
    QDir dir(QCoreApplication::applicationDirPath());
    // At most three parent folders are added: a program in /x/build/gui adds /x/build, /x and / in
    // that order.
    for (int up = 0; up < 3 && dir.cdUp(); ++up) files << dir.filePath("README.md");
    return files;
}
}  // namespace

WizardApp::WizardApp() : WizardApp(Options{}) {}

WizardApp::WizardApp(Options options) : options_(std::move(options)), prompter_(options_.answerer) {
    // Each default is filled in only when the caller gave none.
    if (!options_.endProcess)
        options_.endProcess = [](int code) {
            std::fflush(nullptr);
            std::_Exit(code);  // at once: workers are not waited for
        };
    if (!options_.openUrl)
        options_.openUrl = [](const QString& url) {
            if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url));
        };
    // The dialogs are held as replaceable functions, all parented to the main window.
    chooseImage = [this] { return QFileDialog::getOpenFileName(window_.get(), "Open image", QString(), kImageFilter); };
    documentationFiles = DefaultDocumentation();
    chooseFolder = [this] { return QFileDialog::getExistingDirectory(window_.get(), "Please choose a folder."); };
    chooseSettingsFile = [this] {
        return QFileDialog::getOpenFileName(window_.get(), "Open", QString(), "All files (*)");
    };
    chooseNewSettingsFile = [this] {
        // Save As sits over an open modal dialog if there is one, so it is not hidden behind it.
        return QFileDialog::getSaveFileName(QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                                                              : window_.get(),
                                            "Save As", QString(), "All files (*)");
    };
}

WizardApp::~WizardApp() {
    // The prompter is shut down before any page is deleted.
    prompter_.Shutdown();
    // The newest page first: a later page's worker may still use the reader
    // that the drive page frees when it goes.
    if (window_)
        for (int i = window_->Stack()->count() - 1; i >= 0; --i) delete window_->Stack()->widget(i);
    window_.reset();
}

bool WizardApp::InitInstance() {
    session.rootFolderName = "ROOT";
    session.volumeChosen = false;
    session.deviceSectorCount = 0;
    session.readerPrompter = &prompter_;
    // The lock is taken before any window exists. On failure the user is told and Run returns 1.
    lock_ = std::make_unique<InstanceLock>(options_.lockFolder);
    if (!lock_->Acquired()) {
        prompter_.Inform("Another instance of application is already running");
        return false;
    }
    QCoreApplication::setOrganizationName("Tarnwell");
    QCoreApplication::setApplicationName("TarnwellV21");
    window_ = std::make_unique<WizardWindow>(*this);
    session.driveFormatted = false;
    auto* first = new DriveSelectionPage(*this);
    // The first page is registered under its kind like every later page.
    pages_[first->Kind()] = first;
    window_->Stack()->addWidget(first);
    prompter_.SetOwner(window_.get());
    return true;
}

int WizardApp::Run() {
    if (!InitInstance()) return 1;
    window_->show();
    return QApplication::exec();
}

WizardPage* WizardApp::Current() const {
    return window_ ? qobject_cast<WizardPage*>(window_->Stack()->currentWidget()) : nullptr;
}

WizardPage* WizardApp::Page(PageKind kind) const {
    auto it = pages_.find(kind);
    return it == pages_.end() ? nullptr : it->second.data();
}

bool WizardApp::Open(WizardPage* from, WizardPage* next) {
    if (!next) return false;
    // A new page replaces any earlier page of the same kind in the map.
    pages_[next->Kind()] = next;
    next->parentPageKind = from->Kind();
    next->SetParentPage(from);
    window_->Stack()->addWidget(next);
    window_->Stack()->setCurrentWidget(next);
    return true;
}

void WizardApp::Back(WizardPage* current) {
    WizardPage* parent = current->ParentPage();
    // The "leaving" property guards against a second Back before the deferred delete runs.
    if (!parent || current->property("leaving").toBool()) return;  // freed once, however often Back is pressed
    current->setProperty("leaving", true);
    window_->Stack()->setCurrentWidget(parent);
    auto it = pages_.find(current->Kind());
    // The page is erased only if the map still points to it; a newer page of the same kind may
    // have replaced it.
    if (it != pages_.end() && it->second == current) pages_.erase(it);
    window_->Stack()->removeWidget(current);
    current->hide();
    current->deleteLater();  // Back was pressed on this page: it goes after the click is done
}

void WizardApp::RequestExit() {
    // Answering No keeps the application running; closeEvent has already ignored the close.
    if (!prompter_.AskYesNo("Do you want to Close Application ?")) return;
    // Only the current page gets OnExit before the process ends.
    if (WizardPage* page = Current()) page->OnExit();
    options_.endProcess(0);
}

QString WizardApp::DocumentationUrl() const {
    // The first candidate that exists as a file gives the URL. If none exists the URL is empty.
    for (const QString& file : documentationFiles)
        if (QFileInfo(file).isFile()) return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()).toString();
    return {};
}

bool WizardApp::OpenDocumentation() {
    const QString url = DocumentationUrl();
    // With no documentation file found, nothing is opened and false is returned.
    if (url.isEmpty()) return false;
    options_.openUrl(url);
    return true;
}

}  // namespace tarnwell
