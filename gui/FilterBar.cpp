/*
 * A two-row bar of controls that narrows a list of recovered files by name pattern, deleted state,
 * type group, verdict, size in MiB and modification dates. Each edit restarts a 150 ms single-shot
 * timer, so a burst of edits leads to one Send. Send builds a ResultFilter through Current, shows
 * an error in the count label when the pattern is invalid, and emits changed only when the filter
 * differs from the last one sent. The count of matching files comes in from outside through
 * SetCount, and Reset puts every control back to its default and sends once.
 */
#include "gui/FilterBar.h"

#include <QDoubleValidator>
#include <QGridLayout>
#include <QHBoxLayout>

#include <cmath>

#include "gui/VerdictText.h"

namespace tarnwell {

namespace {
// Edits closer together than this are merged into one filter update.
constexpr int kPauseMs = 150;

// Empty: no bound. The text is in the user's locale, as the validator takes it.
std::optional<std::uint64_t> MiB(const QLineEdit* edit) {
    bool ok = false;
    const double value = edit->locale().toDouble(edit->text().trimmed(), &ok);
    if (!ok || value < 0) return std::nullopt;
    return static_cast<std::uint64_t>(std::llround(value * 1048576.0));
}

// Turns a calendar date and time into seconds and marks them as local time.
FileTime LocalTime(QDate date, int hour, int minute, int second) {
    return FileTime::Local(CivilToSeconds(date.year(), date.month(), date.day(), hour, minute, second));
}
}  // namespace

FilterBar::FilterBar(QWidget* parent) : QWidget(parent) {
    setObjectName("filterBar");
    // Single-shot, so each burst of edits fires Send once.
    pause_.setSingleShot(true);
    pause_.setInterval(kPauseMs);
    connect(&pause_, &QTimer::timeout, this, &FilterBar::Send);

    pattern_ = new QLineEdit(this);
    pattern_->setObjectName("filterPattern");
    pattern_->setPlaceholderText(tr("Filter: *.jpg or a pattern"));
    pattern_->setClearButtonEnabled(true);
    pattern_->setToolTip(tr("A name such as *.jpg or IMG_*.jpg|*.png (* any text, ? one character), "
                            "or a regular expression searched in the name. Case is ignored."));
    deleted_ = new QCheckBox(tr("Deleted only"), this);
    deleted_->setObjectName("filterDeleted");
    type_ = new QComboBox(this);
    type_->setObjectName("filterType");
    // Each entry's data is its TypeGroup as an int, read back in Current.
    type_->addItem(tr("All types"), int(TypeGroup::Any));
    type_->addItem(tr("Pictures"), int(TypeGroup::Pictures));
    type_->addItem(tr("Documents"), int(TypeGroup::Documents));
    type_->addItem(tr("Audio and video"), int(TypeGroup::AudioVideo));
    type_->addItem(tr("Archives"), int(TypeGroup::Archives));
    verdict_ = new QComboBox(this);
    verdict_->setObjectName("filterVerdict");
    verdict_->setToolTip(tr("Only the deleted files judged so: intact (their bytes are still theirs), overwritten "
                            "(another file uses some of their clusters now), damaged (their structure breaks) or "
                            "partial (some of their bytes could not be read)"));
    // -1: any; else the Verdict.
    verdict_->addItem(tr("Any"), -1);
    // Each verdict entry's data is the Verdict as an int, never below 0.
    for (Verdict v : {Verdict::Intact, Verdict::Overwritten, Verdict::Damaged, Verdict::Partial})
        verdict_->addItem(VerdictWord(v), int(v));
    clear_ = new QPushButton(tr("Clear"), this);
    clear_->setObjectName("filterClear");
    clear_->setToolTip(tr("Show every file again"));

    auto sizeEdit = [this](const char* name, const QString& placeholder) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setPlaceholderText(placeholder);
        // Accepts 0 to 1e9 with two decimals; standard notation refuses exponents.
        auto* validator = new QDoubleValidator(0, 1e9, 2, edit);
        validator->setNotation(QDoubleValidator::StandardNotation);
        edit->setValidator(validator);
        // Wide enough for "000000.0" plus a margin.
        edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("000000.0")) + 12);
        return edit;
    };
    minSize_ = sizeEdit("filterMinSize", tr("any"));
    maxSize_ = sizeEdit("filterMaxSize", tr("any"));

    auto dateEdit = [this](const char* name, QDate initial) {
        auto* edit = new QDateEdit(initial, this);
        edit->setObjectName(name);
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        // Disabled until its checkbox is ticked; see the toggled connections below.
        edit->setEnabled(false);
        edit->setMinimumWidth(edit->sizeHint().width());
        return edit;
    };
    const QDate today = QDate::currentDate();
    fromOn_ = new QCheckBox(tr("Modified from"), this);
    fromOn_->setObjectName("filterFromOn");
    // By default the range runs from a year ago to today.
    from_ = dateEdit("filterFrom", today.addYears(-1));
    toOn_ = new QCheckBox(tr("to"), this);
    toOn_->setObjectName("filterToOn");
    to_ = dateEdit("filterTo", today);
    count_ = new QLabel(this);
    count_->setObjectName("filterCount");
    count_->setTextFormat(Qt::PlainText);
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for its longest text, so the row does not shift as it changes.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance(tr("Not a valid pattern")) + 8);

    auto* rows = new QGridLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* first = new QHBoxLayout;
    first->addWidget(pattern_, 1);
    first->addWidget(deleted_);
    first->addWidget(type_);
    auto* verdictLabel = new QLabel(tr("Verdict"), this);
    verdictLabel->setBuddy(verdict_);
    first->addWidget(verdictLabel);
    first->addWidget(verdict_);
    first->addWidget(clear_);
    auto* second = new QHBoxLayout;
    second->addWidget(new QLabel(tr("Size from"), this));
    second->addWidget(minSize_);
    second->addWidget(new QLabel(tr("to"), this));
    second->addWidget(maxSize_);
    second->addWidget(new QLabel(tr("MiB"), this));
    second->addSpacing(12);
    second->addWidget(fromOn_);
    second->addWidget(from_);
    second->addWidget(toOn_);
    second->addWidget(to_);
    second->addStretch(1);
    second->addWidget(count_);
    rows->addLayout(first, 0, 0);
    rows->addLayout(second, 1, 0);

    connect(pattern_, &QLineEdit::textChanged, this, &FilterBar::Edited);
    connect(deleted_, &QCheckBox::toggled, this, &FilterBar::Edited);
    connect(type_, &QComboBox::currentIndexChanged, this, &FilterBar::Edited);
    connect(verdict_, &QComboBox::currentIndexChanged, this, &FilterBar::Edited);
    connect(minSize_, &QLineEdit::textChanged, this, &FilterBar::Edited);
    connect(maxSize_, &QLineEdit::textChanged, this, &FilterBar::Edited);
    // Ticking a date checkbox both enables its date edit and queues a new filter.
    connect(fromOn_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
    connect(toOn_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
    connect(fromOn_, &QCheckBox::toggled, this, &FilterBar::Edited);
    connect(toOn_, &QCheckBox::toggled, this, &FilterBar::Edited);
    connect(from_, &QDateEdit::dateChanged, this, &FilterBar::Edited);
    connect(to_, &QDateEdit::dateChanged, this, &FilterBar::Edited);
    connect(clear_, &QPushButton::clicked, this, &FilterBar::Reset);
}

std::optional<ResultFilter> FilterBar::Current() const {
    ResultFilter f;
    f.pattern = pattern_->text().toStdString();
    // Only a non-empty pattern that NamePattern::Make rejects makes the whole filter invalid; an
    // empty pattern sets no name condition.
    if (!f.pattern.empty() && !NamePattern::Make(f.pattern)) return std::nullopt;
    f.deletedOnly = deleted_->isChecked();
    f.group = static_cast<TypeGroup>(type_->currentData().toInt());
    // The "Any" entry's -1 leaves the verdict unset.
    if (const int v = verdict_->currentData().toInt(); v >= 0) f.verdict = static_cast<Verdict>(v);
    f.minSize = MiB(minSize_);
    f.maxSize = MiB(maxSize_);
    // Whole days of the calendar, both inclusive, on the machine's clock.
    if (fromOn_->isChecked()) f.modifiedFrom = LocalTime(from_->date(), 0, 0, 0);
    // 23:59:59 lets the whole last day count.
    if (toOn_->isChecked()) f.modifiedTo = LocalTime(to_->date(), 23, 59, 59);
    return f;
}

// start on a running timer restarts it, so the pause is counted from the last edit.
void FilterBar::Edited() { pause_.start(); }

// Sends only when an update is waiting, so a flush after the timer has fired sends nothing twice.
void FilterBar::FlushNow() {
    if (!pause_.isActive()) return;
    pause_.stop();
    Send();
}

// An invalid pattern leaves sent_ unchanged and emits nothing. A valid filter first restores the
// count text, then is compared with sent_, so editing a field and undoing it before the next send
// emits nothing.
void FilterBar::Send() {
    auto filter = Current();
    if (!filter) {
        count_->setText(tr("Not a valid pattern"));
        count_->setStyleSheet(QStringLiteral("color: #c0392b;"));
        return;
    }
    ShowCount();
    if (sent_ && *sent_ == *filter) return;
    sent_ = filter;
    emit changed(*filter);
}

// files_ is optional; it stays empty until a count is given.
void FilterBar::SetCount(qint64 files) {
    files_ = files;
    ShowCount();
}

void FilterBar::ShowCount() {
    count_->setStyleSheet({});
    // With no count known the label stays blank.
    if (!files_) {
        count_->clear();
        return;
    }
    count_->setText(*files_ == 1 ? tr("1 file matches") : tr("%1 files match").arg(*files_));
}

void FilterBar::Reset() {
    // Signals are blocked so clearing the controls does not restart the timer once per control.
    // The date values are kept; unticking their checkboxes is what takes them out of the filter.
    for (QObject* o : std::initializer_list<QObject*>{pattern_, deleted_, type_, verdict_, minSize_, maxSize_, fromOn_, toOn_})
        o->blockSignals(true);
    pattern_->clear();
    deleted_->setChecked(false);
    type_->setCurrentIndex(0);
    verdict_->setCurrentIndex(0);
    minSize_->clear();
    maxSize_->clear();
    fromOn_->setChecked(false);
    toOn_->setChecked(false);
    from_->setEnabled(false);
    to_->setEnabled(false);
    for (QObject* o : std::initializer_list<QObject*>{pattern_, deleted_, type_, verdict_, minSize_, maxSize_, fromOn_, toOn_})
        o->blockSignals(false);
    // Any pending update is dropped and the defaults are sent once; if they equal the last filter
    // sent, nothing is emitted.
    pause_.stop();
    Send();
}

}  // namespace tarnwell
