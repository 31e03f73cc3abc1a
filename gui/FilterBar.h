#pragma once
// The filter above the results: a name pattern (glob or expression), deleted
// only, a type group, a verdict, a size range in MiB and a modified-date
// range. It tells the page a new filter shortly after the user stops typing,
// and shows how many files match once the page says so.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <optional>

#include "scan/ResultFilter.h"

namespace tarnwell {

class FilterBar final : public QWidget {
    Q_OBJECT
public:
    explicit FilterBar(QWidget* parent = nullptr);

    // What the controls say now; nothing while the pattern is not valid.
    std::optional<ResultFilter> Current() const;
    // "%1 files match".
    void SetCount(qint64 files);
    // Sends a pending change now instead of after the pause.
    void FlushNow();
    // Every control back to "no bound"; the empty filter is sent at once.
    void Reset();

signals:
    void changed(const tarnwell::ResultFilter& filter);

private:
    void Edited();
    void Send();
    void ShowCount();

    QLineEdit* pattern_;
    QCheckBox* deleted_;
    QComboBox* type_;
    QComboBox* verdict_;
    QLineEdit* minSize_;
    QLineEdit* maxSize_;
    QCheckBox* fromOn_;
    QDateEdit* from_;
    QCheckBox* toOn_;
    QDateEdit* to_;
    QLabel* count_;
    QPushButton* clear_;
    QTimer pause_;
    std::optional<ResultFilter> sent_;
    std::optional<qint64> files_;
};

}  // namespace tarnwell

Q_DECLARE_METATYPE(tarnwell::ResultFilter)
