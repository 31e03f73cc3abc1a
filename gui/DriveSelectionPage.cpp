/*
 * The first page of the wizard, where the user picks what to recover from. It lists readable
 * mounted volumes, physical drives and image files the user opens under three group rows of one
 * tree. Each leaf row stores its kind in Qt::UserRole and an index into driveList_, entries_ or
 * imagePaths_ in UserRole + 1. OnNext reads those two values from the current row, resets the
 * session's reader and opens either a volume information page or a partition scan page. Sources
 * that cannot be read are only counted, and the count is shown in a hint under the tree.
 */
#include "gui/DriveSelectionPage.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "gui/Artwork.h"
#include "gui/PartitionScanPage.h"
#include "gui/VolumeInformationPage.h"
#include "gui/WizardApp.h"
#include "partition/ImageSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwell {

namespace {
// One icon for the group rows and for every drive and volume row.
QIcon DriveIcon(QWidget* w) { return w->style()->standardIcon(QStyle::SP_DriveHDIcon); }

// Why path cannot be a disk image, in the user's words; empty when it may be one.
QString ImageProblem(const std::string& path) {
    // The file is opened read-only only to test it and is closed again before returning; O_CLOEXEC
    // keeps the descriptor out of any child process.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QString("The file %1 cannot be opened: %2.").arg(QString::fromStdString(path), std::strerror(errno));
    struct stat st {};
    // Only a regular file of size zero counts as empty, so a device node is not refused for its
    // zero st_size; a failed fstat also counts as not empty.
    const bool empty = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0;
    ::close(fd);
    if (empty) return "This file is empty: it holds no disk image.";
    return {};
}

// Example: locked 3 gives "3 drive(s) or volume(s) of this machine can only be read…".
QString AccessHint(int locked) {
    return QString("%1 drive(s) or volume(s) of this machine can only be read with more rights. "
                   "Run Tarnwell as root, or add your user to the \"disk\" group "
                   "(sudo usermod -aG disk $USER) and log in again. Image files can always be opened.")
        .arg(locked);
}
}  // namespace

// Builds the layout and the three groups, then fills them; the tree and the hint label must exist
// before ListDrives writes into them.
DriveSelectionPage::DriveSelectionPage(WizardApp& app)
    : WizardPage(app, PageKind::DriveSelection, "Choose the drive, volume or image to recover from") {
    BackButton()->hide();  // the first page has no Back
    setWindowIcon(art::AppIcon());
    auto* group = new QGroupBox("This computer has:");
    auto* layout = new QVBoxLayout(group);
    tree_ = new QTreeWidget;
    tree_->setObjectName("driveTree");
    tree_->setHeaderHidden(true);
    layout->addWidget(tree_);
    accessHint_ = new QLabel;
    accessHint_->setObjectName("accessHint");
    accessHint_->setWordWrap(true);
    accessHint_->hide();
    layout->addWidget(accessHint_);
    auto* row = new QHBoxLayout;
    auto* hint = new QLabel("Select a volume, a drive or an image file, then press Next.");
    hint->setObjectName("hint");
    row->addWidget(hint, 1);
    auto* open = new QPushButton(art::ButtonIcon(art::Glyph::Open), "Open image…");
    open->setObjectName("openImage");
    open->setAutoDefault(false);
    row->addWidget(open);
    layout->addLayout(row);
    Body()->addWidget(group);

    // Group rows carry the Group kind, so pressing Next on one falls to OnNext's default branch
    // and asks for a selection.
    auto group_item = [this](const char* text) {
        auto* item = new QTreeWidgetItem(tree_, QStringList(text));
        item->setIcon(0, DriveIcon(this));
        item->setData(0, Qt::UserRole, Group);
        return item;
    };
    // Creation order fixes the display order: volumes, then drives, then image files.
    volumes_ = group_item("     VOLUMES:");
    drives_ = group_item("     PHYSICAL DRIVES:");
    images_ = group_item("     IMAGE FILES:");
    // At first this is the only child of images_; AddImage always inserts in front of it.
    auto* openItem = new QTreeWidgetItem(images_, QStringList("Open image…"));
    openItem->setIcon(0, art::ButtonIcon(art::Glyph::Open));
    openItem->setData(0, Qt::UserRole, OpenImage);
    // Filled before expandAll, so the new children are expanded too.
    ListDrives();
    tree_->expandAll();

    connect(open, &QPushButton::clicked, this, [this] { ChooseImage(); });
    // Only the "Open image…" row reacts to a double click; every other row needs Next.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item->data(0, Qt::UserRole).toInt() == OpenImage) ChooseImage();
    });
}

// Drops the session's reader when this page goes away.
DriveSelectionPage::~DriveSelectionPage() { Session().reader.reset(); }

// driveList_ keeps every drive, readable or not, so a drive row stores its position i in the full
// list (drives A unreadable, B readable: B's row stores 1). entries_ gets only readable volumes,
// so a volume row stores entries_.size() - 1.
void DriveSelectionPage::ListDrives() {
    int locked = 0;
    driveList_ = ListPhysicalDrives(app_.Roots());
    for (std::size_t i = 0; i < driveList_.size(); ++i) {
        const PhysicalDrive& d = driveList_[i];
        if (!d.readable) {
            ++locked;
            continue;
        }
        auto* item = new QTreeWidgetItem(drives_, QStringList(QString::fromStdString(d.itemText)));
        item->setIcon(0, DriveIcon(this));
        item->setToolTip(0, QString::fromStdString(d.devicePath));
        item->setData(0, Qt::UserRole, Drive);
        item->setData(0, Qt::UserRole + 1, static_cast<int>(i));
    }
    for (const MountedVolume& v : ListMountedVolumes(app_.Roots())) {
        if (!v.readable) {
            ++locked;
            continue;
        }
        entries_.push_back(v.entry);
        auto* item = new QTreeWidgetItem(volumes_, QStringList(QString::fromStdString(v.entry.rootPath)));
        item->setIcon(0, DriveIcon(this));
        item->setToolTip(0, QString::fromStdString(v.entry.location + "  " + v.entry.fileSystem));
        item->setData(0, Qt::UserRole, Volume);
        item->setData(0, Qt::UserRole + 1, static_cast<int>(entries_.size() - 1));
    }
    // The note goes only into a group left with no rows, cannot be selected (NoItemFlags) and is
    // tagged Group like the headers.
    if (locked > 0) {
        accessHint_->setText(AccessHint(locked));
        accessHint_->show();
        for (QTreeWidgetItem* group : {volumes_, drives_}) {
            if (group->childCount() > 0) continue;
            auto* note = new QTreeWidgetItem(group, QStringList("(not readable without more rights: see below)"));
            note->setFlags(Qt::NoItemFlags);
            note->setData(0, Qt::UserRole, Group);
        }
    }
}

void DriveSelectionPage::ChooseImage() {
    // chooseImage is optional; when it is absent or the dialog is cancelled the path is empty and
    // nothing happens.
    const QString path = app_.chooseImage ? app_.chooseImage() : QString();
    if (path.isEmpty()) return;
    // Said at once, rather than as an empty volume list two pages on.
    if (const QString problem = ImageProblem(path.toStdString()); !problem.isEmpty())
        return Prompt().Inform(problem.toStdString());
    AddImage(path);
}

// Every call appends, so the same path chosen twice gets two rows, each with its own index into
// imagePaths_.
void DriveSelectionPage::AddImage(const QString& path) {
    imagePaths_.push_back(path.toStdString());
    auto* item = new QTreeWidgetItem(QStringList(path));
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    item->setData(0, Qt::UserRole, Image);
    item->setData(0, Qt::UserRole + 1, static_cast<int>(imagePaths_.size() - 1));
    images_->insertChild(images_->childCount() - 1, item);  // "Open image…" stays last
    tree_->setCurrentItem(item);
}

// With no current row the kind is Group and the index -1, which reaches the default message. The
// reader is reset before any branch, so each choice starts with a fresh one.
void DriveSelectionPage::OnNext() {
    QTreeWidgetItem* item = tree_->currentItem();
    const int kind = item ? item->data(0, Qt::UserRole).toInt() : Group;
    const int index = item ? item->data(0, Qt::UserRole + 1).toInt() : -1;
    Session().ResetReader();
    switch (kind) {
        case Volume:
            Session().volumeChosen = true;
            app_.Open(this, new VolumeInformationPage(app_, &entries_[index]));
            return;
        case Drive:
            Session().volumeChosen = false;
            app_.Open(this, new PartitionScanPage(app_, driveList_[index].devicePath));
            return;
        case Image: {
            const std::string& path = imagePaths_[index];
            // Checked again because the file may have been emptied or removed since its row was
            // added.
            if (const QString problem = ImageProblem(path); !problem.isEmpty())
                return Prompt().Inform(problem.toStdString());
            // An image that is one volume goes the mounted-volume road; a disk image is a drive.
            if (auto volume = ImageAsVolume(path)) {
                // The entry is kept in entries_ so the next page can be given its address.
                entries_.push_back(*volume);
                Session().volumeChosen = true;
                app_.Open(this, new VolumeInformationPage(app_, &entries_.back()));
            } else {
                Session().volumeChosen = false;
                app_.Open(this, new PartitionScanPage(app_, path));
            }
            return;
        }
        case OpenImage:
            ChooseImage();
            return;
        // Group headers and the "not readable" notes end here.
        default:
            Prompt().Inform("Select a volume, a drive or an image file in the list first.");
    }
}

}  // namespace tarnwell
