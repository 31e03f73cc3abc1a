/*
 * Backs a QTreeView with a tree of CheckTreeNode objects, owned through unique_ptr children under
 * an invisible root. CheckTreeModel answers the view straight from the nodes, and each index's
 * internal pointer is the node's address. CheckTree makes every structural change inside begin/end
 * insert, remove or reset calls and records each node in live_, which is how handles are checked.
 * In smart-check mode each folder keeps counts of descendants, disabled descendants and checked
 * descendants, which every change fixes by walking up the parent chain; a source set by
 * SetCheckSource replaces those counts. Boxes are toggled by the control's own mouse and Space
 * handling, and mayHaveChildren nodes are filled by loader_ on their first fetch.
 */
#include "gui/CheckTree.h"

#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace tarnwell {

namespace {
// Draws as usual but leaves the boxes alone: the control toggles them itself.
class BoxDrawingDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Returning false means the base delegate never toggles a box through setData on a click or
    // key; toggling goes only through mouseReleaseEvent and keyPressEvent.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&, const QModelIndex&) override {
        return false;
    }
};
}  // namespace


// ---- model ---------------------------------------------------------------

CheckTreeModel::CheckTreeModel(CheckTree& tree) : QAbstractItemModel(&tree), tree_(tree), root_(new CheckTreeNode) {}
// Destroying root_ frees the whole node tree recursively through each node's children vector.
CheckTreeModel::~CheckTreeModel() = default;

CheckTreeNode* CheckTreeModel::Node(const QModelIndex& index) const {
    // An invalid index maps to the invisible root, so calls with no parent, such as rowCount({}),
    // read the top level.
    return index.isValid() ? static_cast<CheckTreeNode*>(index.internalPointer()) : root_.get();
}

QModelIndex CheckTreeModel::IndexOf(CheckTreeNode* node) const {
    if (!node || node == root_.get()) return {};
    // The cached row stays correct because DeleteItem renumbers the later siblings after each
    // removal.
    return createIndex(node->row, 0, node);
}

QModelIndex CheckTreeModel::index(int row, int column, const QModelIndex& parent) const {
    CheckTreeNode* p = Node(parent);
    if (column != 0 || row < 0 || row >= static_cast<int>(p->children.size())) return {};
    return createIndex(row, 0, p->children[row].get());
}

QModelIndex CheckTreeModel::parent(const QModelIndex& child) const {
    if (!child.isValid()) return {};
    // A top-level item's parent is root_, which IndexOf turns into the invalid index that Qt
    // expects for top-level rows.
    return IndexOf(Node(child)->parent);
}

int CheckTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    return static_cast<int>(Node(parent)->children.size());
}

bool CheckTreeModel::hasChildren(const QModelIndex& parent) const {
    CheckTreeNode* n = Node(parent);
    // An unloaded node with mayHaveChildren reports children, so the view draws an expander before
    // any child exists.
    return !n->children.empty() || (n->mayHaveChildren && !n->fetched);
}

bool CheckTreeModel::canFetchMore(const QModelIndex& parent) const {
    CheckTreeNode* n = Node(parent);
    // The root is never loaded lazily; its children come only through InsertItems.
    return n != root_.get() && n->mayHaveChildren && !n->fetched;
}

void CheckTreeModel::fetchMore(const QModelIndex& parent) {
    CheckTreeNode* n = Node(parent);
    if (n == root_.get() || n->fetched) return;
    if (tree_.inserting_ > 0) {
        // Asked from inside another insertion (a view or tester reacting to it):
        // load once that one is done, so insertions never nest.
        QMetaObject::invokeMethod(
            this,
            [this, n] {
                // The queued call holds a raw pointer, so the live_ lookup drops it if the node
                // was deleted before the call runs.
                if (!tree_.IsItem(n)) return;
                QModelIndex index = IndexOf(n);
                if (canFetchMore(index)) fetchMore(index);
            },
            Qt::QueuedConnection);
        return;
    }
    // Marked loaded before the loader runs, so a nested fetchMore for the same node returns at
    // once instead of loading twice.
    n->fetched = true;
    if (tree_.loader_) tree_.loader_(n);
    // With fetched now true and no children, hasChildren returns false for this node.
    if (n->children.empty()) {
        // Nothing there after all: the expander goes.
        emit dataChanged(parent, parent);
    }
}

QVariant CheckTreeModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    CheckTreeNode* n = Node(index);
    const CheckItemState& s = n->state;
    switch (role) {
        case Qt::DisplayRole: return n->text;
        case Qt::DecorationRole: return n->icon;
        case Qt::ToolTipRole: return s.toolTip.isEmpty() ? n->text : s.toolTip;
        case Qt::CheckStateRole:
            // Returning no check data makes the view draw no box; HitTest relies on the same test
            // to decide whether a box exists.
            if (!tree_.checkBoxes_ || s.separator) return {};
            // Goes through StateImage, so the check source, the smart-mode counts or the item's
            // own flag decide, including the partly checked state.
            return static_cast<int>(tree_.CheckState(n));
        case Qt::ForegroundRole:
            // The disabled colour takes precedence over any custom text colour.
            if (!s.enabled) return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
            if (s.textColor) return *s.textColor;
            return {};
        case Qt::BackgroundRole:
            if (s.backgroundColor) return *s.backgroundColor;
            return {};
        case Qt::FontRole: {
            // With no style flag set, no font is returned and the view's own font applies.
            if (!(s.bold || s.italic || s.underline || s.strikeOut)) return {};
            QFont f = tree_.font();
            f.setBold(s.bold);
            f.setItalic(s.italic);
            f.setUnderline(s.underline);
            f.setStrikeOut(s.strikeOut);
            return f;
        }
        default: return {};
    }
}

bool CheckTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid()) return false;
    // Any value other than Qt::Checked, including partly checked, is treated as unchecking.
    return tree_.SetCheck(Node(index), value.toInt() == Qt::Checked);
}

Qt::ItemFlags CheckTreeModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const CheckItemState& s = Node(index)->state;
    // A disabled item gets no flags at all, so the view can neither select nor check it.
    if (!s.enabled) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Read-only mode still shows the box but removes the user-checkable flag.
    if (tree_.checkBoxes_ && !tree_.readOnly_ && !s.separator) f |= Qt::ItemIsUserCheckable;
    return f;
}

// ---- control ---------------------------------------------------------------

CheckTree::CheckTree(QWidget* parent) : QTreeView(parent), model_(new CheckTreeModel(*this)) {
    // The model was created with this tree as its QObject parent, so Qt deletes it along with the
    // view.
    setModel(model_);
    setItemDelegate(new BoxDrawingDelegate(this));
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setDragEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Expand sets state.expanded before calling expand(), so this handler finds the state already
    // matching and returns, and the signal is sent only once.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        TreeItem item = ItemOf(index);
        if (!item || item->state.expanded) return;
        item->state.expanded = item->state.expandedOnce = true;
        emit itemExpanded(item, true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        TreeItem item = ItemOf(index);
        if (!item || !item->state.expanded) return;
        item->state.expanded = false;
        emit itemExpanded(item, false);
    });
}

CheckTree::~CheckTree() = default;

void CheckTree::Initialize(bool checkBoxes, bool smartCheck) {
    // Items are deleted before the mode changes, so no item keeps counts built under the old
    // settings.
    DeleteAllItems();
    checkBoxes_ = checkBoxes;
    smartCheck_ = smartCheck;
    readOnly_ = false;
    selectOnCheck_ = true;
}

// Only live_ membership is tested, so the handle of a deleted item is rejected without being
// dereferenced.
bool CheckTree::IsItem(TreeItem item) const { return item && model_->live_.count(item) > 0; }

QModelIndex CheckTree::IndexOf(TreeItem item) const { return IsItem(item) ? model_->IndexOf(item) : QModelIndex(); }

TreeItem CheckTree::ItemOf(const QModelIndex& index) const {
    // An index belonging to another model yields nullptr.
    return index.isValid() && index.model() == model_ ? model_->Node(index) : nullptr;
}

TreeItem CheckTree::InsertItem(const QString& text, const QIcon& icon, TreeItem parent) {
    NewCheckItem newItem;
    newItem.text = text;
    newItem.icon = icon;
    return InsertItem(newItem, parent);
}

TreeItem CheckTree::InsertItem(const NewCheckItem& newItem, TreeItem parent) {
    InsertItems({newItem}, parent);
    CheckTreeNode* p = parent ? parent : model_->root_.get();
    // The new item is appended, so it is found as the parent's last child.
    return p->children.empty() ? nullptr : p->children.back().get();
}

void CheckTree::InsertItems(const std::vector<NewCheckItem>& newItems, TreeItem parent) {
    // Refused for an empty list, during DeleteAllItems, or when the parent is not a live item.
    if (newItems.empty() || deletingAll_ || (parent && !IsItem(parent))) return;
    CheckTreeNode* p = parent ? parent : model_->root_.get();
    const int first = static_cast<int>(p->children.size());
    int checked = 0, disabled = 0;
    // Raised before beginInsertRows, so any fetchMore that views request during the insertion is
    // deferred until after endInsertRows.
    ++inserting_;
    // Example: with a parent holding 3 children and 2 new items, the rows announced are 3 to 4.
    model_->beginInsertRows(model_->IndexOf(p), first, first + static_cast<int>(newItems.size()) - 1);
    for (const NewCheckItem& newItem : newItems) {
        auto node = std::make_unique<CheckTreeNode>();
        node->text = newItem.text;
        node->icon = newItem.icon;
        node->data = newItem.data;
        node->parent = p;
        node->row = static_cast<int>(p->children.size());
        node->mayHaveChildren = newItem.mayHaveChildren;
        // An item starts checked only when the tree shows check boxes.
        node->state.checked = newItem.checked && checkBoxes_;
        node->state.enabled = newItem.enabled;
        node->state.textColor = newItem.textColor;
        checked += node->state.checked ? 1 : 0;
        disabled += newItem.enabled ? 0 : 1;
        model_->live_.insert(node.get());
        p->children.push_back(std::move(node));
    }
    p->fetched = true;  // children given by hand count as loaded
    model_->endInsertRows();
    --inserting_;
    // Counts are kept only in smart mode and never on the root. Example: inserting 2 items under
    // F, one checked and one disabled, adds 2 descendants and 1 disabled to F and to each ancestor
    // of F, then sends a checked delta of 1 from F.
    if (smartCheck_ && p != model_->root_.get())
        AddToAncestors(p, static_cast<int>(newItems.size()), disabled, checked);
}

void CheckTree::AddToAncestors(TreeItem from, int descendants, int disabled, int checkedDelta) {
    for (CheckTreeNode* a = from; a && a != model_->root_.get(); a = a->parent) {
        a->state.descendants += descendants;
        a->state.disabledDescendants += disabled;
    }
    UpdateAncestors(from, checkedDelta);
}

// Brings the counts and flags of from and every ancestor above it up to date
// after delta items below from changed their check.
void CheckTree::UpdateAncestors(TreeItem from, int delta) {
    // Each ancestor counts as a descendant of the next one up, so when its own flag flips, delta
    // grows or shrinks by one. Example: F has 2 enabled children, 1 checked; checking the other
    // gives F 2 of 2, F turns checked, and F's parent receives a delta of 2.
    for (CheckTreeNode* a = from; a && a != model_->root_.get(); a = a->parent) {
        CheckItemState& s = a->state;
        s.checkedDescendants = std::max(0, s.checkedDescendants + delta);
        const bool was = s.checked;
        const int checkable = s.descendants - s.disabledDescendants;
        // A folder whose descendants are all disabled has zero checkable items and is never
        // checked, because at least one checked descendant is required.
        s.checked = s.checkedDescendants > 0 && s.checkedDescendants == checkable;
        if (s.checked != was) delta += s.checked ? 1 : -1;
        Changed(a);
    }
}

// Sets item and its enabled descendants to check; returns how many flags changed.
int CheckTree::CheckSubtree(TreeItem item, bool check) {
    int changed = 0;
    for (auto& child : item->children) {
        // Disabled and separator children keep their checks, and their subtrees are not visited.
        if (!child->state.enabled || child->state.separator) continue;
        changed += CheckSubtree(child.get(), check);
    }
    CheckItemState& s = item->state;
    if (s.checked != check) ++changed;
    s.checked = check;
    // The children's rows are repainted here; each child's own children are repainted by its
    // recursive call, and the item itself is left to the caller.
    s.checkedDescendants = check ? std::max(0, s.descendants - s.disabledDescendants) : 0;
    if (!item->children.empty())
        emit model_->dataChanged(model_->IndexOf(item->children.front().get()),
                                 model_->IndexOf(item->children.back().get()), {Qt::CheckStateRole});
    return changed;
}

void CheckTree::Changed(TreeItem item) {
    QModelIndex index = model_->IndexOf(item);
    if (index.isValid()) emit model_->dataChanged(index, index);
}

void CheckTree::SetCheckSource(std::function<Qt::CheckState(TreeItem)> state,
                               std::function<void(TreeItem, bool)> toggle) {
    checkSource_ = std::move(state);
    checkToggle_ = std::move(toggle);
    RefreshChecks();
}

void CheckTree::RefreshChecks() {
    auto& roots = model_->root_->children;
    if (!roots.empty())
        emit model_->dataChanged(model_->IndexOf(roots.front().get()), model_->IndexOf(roots.back().get()),
                                 {Qt::CheckStateRole});
    viewport()->update();  // the rows below the top level are asked again as they are painted
}

bool CheckTree::SetCheck(TreeItem item, bool check) {
    if (!checkBoxes_ || deletingAll_ || !IsItem(item) || !item->state.enabled || item->state.separator) return false;
    // With an external source, the toggle callback alone decides the new state; the node's flags
    // and counts are not touched.
    if (checkToggle_) {
        checkToggle_(item, check);
        RefreshChecks();
        emit checkboxClicked(item, check);
        return true;
    }
    const bool old = item->state.checked;
    if (!smartCheck_) {
        item->state.checked = check;
    } else if (old != check || CheckState(item) == Qt::PartiallyChecked) {
        // A partly checked folder whose own flag already matches still takes the
        // check down its subtree.
        int changed = CheckSubtree(item, check);
        // The count includes the item itself. Example: unchecking a checked folder with 3 checked
        // descendants changes 4 flags, so its parent receives -4.
        UpdateAncestors(item->parent, check ? changed : -changed);
    }
    Changed(item);
    // Sent even in smart mode when the click changed nothing.
    emit checkboxClicked(item, check);
    return true;
}

bool CheckTree::GetCheck(TreeItem item) const {
    if (!checkBoxes_ || !IsItem(item)) return false;
    if (checkSource_) return checkSource_(item) == Qt::Checked;
    const CheckItemState& s = item->state;
    // A leaf, or any item outside smart mode, uses its own flag; a folder derives its check from
    // the counts, and a partly checked folder yields false.
    if (!smartCheck_ || s.descendants == 0) return s.checked;
    return s.checkedDescendants > 0 && s.checkedDescendants == s.descendants - s.disabledDescendants;
}

int CheckTree::StateImage(TreeItem item) const {
    if (!IsItem(item)) return 0;
    const CheckItemState& s = item->state;
    int image;
    if (checkSource_) {
        const Qt::CheckState state = checkSource_(item);
        image = state == Qt::Checked ? 2 : state == Qt::PartiallyChecked ? 3 : 1;
    } else if (smartCheck_ && s.descendants > 0) {
        if (s.checkedDescendants == 0) image = 1;
        else if (s.checkedDescendants == s.descendants - s.disabledDescendants) image = 2;
        else image = 3;
    } else {
        image = s.checked ? 2 : 1;
    }
    // Example: a disabled, partly checked item gives 3 + 4 = 7.
    return image + (s.enabled ? 0 : 4);
}

Qt::CheckState CheckTree::CheckState(TreeItem item) const {
    // Masking with 3 drops the disabled offset: 7 gives 3 (partly checked), 6 gives 2 (checked),
    // and 5 gives 1 (unchecked).
    switch (StateImage(item) & 3) {
        case 2: return Qt::Checked;
        case 3: return Qt::PartiallyChecked;
        default: return Qt::Unchecked;
    }
}

void CheckTree::EnableItem(TreeItem item, bool enabled) {
    if (!IsItem(item) || item->state.enabled == enabled) return;
    item->state.enabled = enabled;
    // Only this item is added to or removed from its ancestors' disabled counts.
    if (smartCheck_)
        for (CheckTreeNode* a = item->parent; a && a != model_->root_.get(); a = a->parent)
            a->state.disabledDescendants = std::max(0, a->state.disabledDescendants + (enabled ? -1 : 1));
    // A zero delta still recomputes each ancestor's flag, because the number of checkable items
    // changed. Example: a folder with one checked and one unchecked child turns checked when the
    // unchecked child is disabled.
    if (smartCheck_) UpdateAncestors(item->parent, 0);
    Changed(item);
}

QColor CheckTree::SetItemTextColor(TreeItem item, const QColor& color) {
    if (!IsItem(item)) return {};
    // Returns an invalid QColor when no colour had been set before.
    QColor old = item->state.textColor.value_or(QColor());
    item->state.textColor = color;
    Changed(item);
    return old;
}

bool CheckTree::SetItemText(TreeItem item, const QString& text) {
    if (!IsItem(item)) return false;
    item->text = text;
    Changed(item);
    return true;
}

bool CheckTree::Expand(TreeItem item, ExpandAction action) {
    if (!IsItem(item)) return false;
    CheckItemState& s = item->state;
    const bool open = action == ExpandIt || (action == Toggle && !s.expanded);
    // The state is updated and the signal sent before expand() or collapse() runs, so the view's
    // expanded and collapsed handlers send nothing more.
    if (open != s.expanded) {
        s.expanded = open;
        if (open) s.expandedOnce = true;
        emit itemExpanded(item, open);
    }
    QModelIndex index = model_->IndexOf(item);
    if (open) {
        // Children are loaded before expanding, so the view opens onto them.
        EnsureChildren(item);
        expand(index);
    } else {
        collapse(index);
    }
    return true;
}

void CheckTree::EnsureChildren(TreeItem item) {
    QModelIndex index = IndexOf(item);
    // Does nothing for nodes already loaded or without mayHaveChildren; inside an insertion, the
    // load is deferred by fetchMore.
    if (index.isValid() && model_->canFetchMore(index)) model_->fetchMore(index);
}

void CheckTree::SelectItem(TreeItem item) {
    if (!IsItem(item) || !item->state.enabled) return;
    setCurrentIndex(model_->IndexOf(item));
}

void CheckTree::RemoveCounts(TreeItem item) {
    if (!smartCheck_) return;
    for (CheckTreeNode* a = item->parent; a && a != model_->root_.get(); a = a->parent) {
        a->state.descendants = std::max(0, a->state.descendants - 1);
        if (!item->state.enabled) a->state.disabledDescendants = std::max(0, a->state.disabledDescendants - 1);
    }
    // An unchecked item leaves its ancestors' checks as they were.
    if (item->state.checked) UpdateAncestors(item->parent, -1);
}

void CheckTree::DeleteItem(TreeItem item) {
    if (deletingAll_ || !IsItem(item)) return;
    while (!item->children.empty()) DeleteItem(item->children.back().get());
    CheckTreeNode* p = item->parent;
    // Counts are removed one item at a time, which works because descendants were already deleted
    // bottom-up.
    RemoveCounts(item);
    const int row = item->row;
    // Qt requires the removal to be announced before the node leaves the vector; erasing the
    // unique_ptr frees the node, and its handle dies with its removal from live_.
    model_->beginRemoveRows(model_->IndexOf(p), row, row);
    model_->live_.erase(item);
    p->children.erase(p->children.begin() + row);
    for (std::size_t i = row; i < p->children.size(); ++i) p->children[i]->row = static_cast<int>(i);
    model_->endRemoveRows();
}

void CheckTree::DeleteAllItems() {
    // While set, SetCheck, InsertItems and DeleteItem do nothing, so slots reacting to the reset
    // cannot touch the tree being cleared.
    deletingAll_ = true;
    model_->beginResetModel();
    model_->root_->children.clear();
    // Clearing live_ makes every old handle fail IsItem.
    model_->live_.clear();
    model_->endResetModel();
    deletingAll_ = false;
}

TreeItem CheckTree::GetRootItem() const {
    auto& c = model_->root_->children;
    // Returns the first top-level item, not the invisible root.
    return c.empty() ? nullptr : c.front().get();
}

TreeItem CheckTree::GetChildItem(TreeItem item) const {
    if (!IsItem(item) || item->children.empty()) return nullptr;
    return item->children.front().get();
}

TreeItem CheckTree::GetNextSiblingItem(TreeItem item) const {
    if (!IsItem(item)) return nullptr;
    auto& siblings = item->parent->children;
    return item->row + 1 < static_cast<int>(siblings.size()) ? siblings[item->row + 1].get() : nullptr;
}

TreeItem CheckTree::GetParentItem(TreeItem item) const {
    // A top-level item has no parent item, so nullptr is returned.
    if (!IsItem(item) || item->parent == model_->root_.get()) return nullptr;
    return item->parent;
}

TreeItem CheckTree::GetSelectedItem() const { return ItemOf(currentIndex()); }

std::vector<TreeItem> CheckTree::Children(TreeItem item) const {
    std::vector<TreeItem> out;
    if (!IsItem(item)) return out;
    for (auto& c : item->children) out.push_back(c.get());
    return out;
}

QString CheckTree::GetItemText(TreeItem item) const { return IsItem(item) ? item->text : QString(); }
quint64 CheckTree::GetItemData(TreeItem item) const { return IsItem(item) ? item->data : 0; }
// The pointer stays valid only until the item is deleted.
const CheckItemState* CheckTree::Data(TreeItem item) const { return IsItem(item) ? &item->state : nullptr; }

CheckTree::Hit CheckTree::HitTest(const QModelIndex& index, const QPoint& pos) const {
    if (!index.isValid()) return Hit::Nowhere;
    // Builds the same option the delegate paints with, so the style's box and text rectangles
    // match what is drawn on screen.
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const QVariant check = model_->data(index, Qt::CheckStateRole);
    if (check.isValid()) {
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        option.checkState = static_cast<Qt::CheckState>(check.toInt());
    }
    option.features |= QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasDecoration;
    option.text = model_->data(index, Qt::DisplayRole).toString();
    option.icon = qvariant_cast<QIcon>(model_->data(index, Qt::DecorationRole));
    option.index = index;
    // The box is tested before the label, so a point inside both counts as a box hit.
    if (check.isValid() && style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).contains(pos))
        return Hit::Box;
    if (style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this).contains(pos)) return Hit::Label;
    return Hit::Elsewhere;
}

void CheckTree::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    TreeItem item = ItemOf(index);
    const Hit hit = HitTest(index, pos);
    // Only a left press on a box is remembered; the release decides whether it toggles.
    pressedBox_ = event->button() == Qt::LeftButton && hit == Hit::Box ? item : nullptr;
    // When selecting on check is off, the base press is skipped, so the selection does not move to
    // the clicked box.
    if (pressedBox_ && !selectOnCheck_) return;
    QTreeView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && item && item->state.enabled && hit == Hit::Label) emit labelClicked(item);
}

void CheckTree::mouseReleaseEvent(QMouseEvent* event) {
    // Cleared before anything else, so each press leads to at most one toggle.
    TreeItem pressed = pressedBox_;
    pressedBox_ = nullptr;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    QTreeView::mouseReleaseEvent(event);
    // Toggles only when the release lands on the same live item's box, so dragging off the box
    // cancels the click.
    if (pressed && ItemOf(index) == pressed && IsItem(pressed) && HitTest(index, pos) == Hit::Box && !readOnly_ &&
        pressed->state.enabled)
        SetCheck(pressed, !GetCheck(pressed));
}

void CheckTree::mouseDoubleClickEvent(QMouseEvent* event) {
    TreeItem item = ItemOf(indexAt(event->position().toPoint()));
    // The base class never sees this double click, so a disabled item does not expand or collapse
    // on it.
    if (item && !item->state.enabled) return;  // a disabled item swallows it
    QTreeView::mouseDoubleClickEvent(event);
    if (item) emit itemDoubleClicked(item);
}

void CheckTree::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        TreeItem item = GetSelectedItem();
        if (item && !readOnly_ && item->state.enabled && !item->state.separator) SetCheck(item, !GetCheck(item));
        // Accepted even when nothing toggled, so the base view never handles Space.
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

}  // namespace tarnwell
