// The filter bar alone: what filter it sends as it is used, when, and what an
// invalid pattern shows.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "gui/FilterBar.h"
#include "GuiTestSupport.h"

using namespace tarnwell;
using namespace tarnwell::test;

// Drives the FilterBar's widgets found by object name, and records each ResultFilter its changed
// signal carries.
class FilterBarTest : public QObject {
    Q_OBJECT

private slots:
    // Typing is held back: nothing is sent while keys arrive. QTRY_COMPARE then polls the event
    // loop until the pause passes and exactly one filter, holding the whole pattern, arrives.
    void TypingAGlobSendsItAfterAPause() {
        FilterBar bar;
        std::vector<ResultFilter> sent;
        connect(&bar, &FilterBar::changed, [&](const ResultFilter& f) { sent.push_back(f); });
        QTest::keyClicks(Find<QLineEdit>(&bar, "filterPattern"), "*.jpg");
        QVERIFY(sent.empty());  // not on every key
        QTRY_COMPARE(sent.size(), std::size_t{1});
        QCOMPARE(sent.back().pattern, std::string("*.jpg"));
        QVERIFY(sent.back().Active());
        bar.SetCount(3);
        QCOMPARE(Find<QLabel>(&bar, "filterCount")->text(), QString("3 files match"));
    }

    // Sets every control and then calls FlushNow. All the changes therefore arrive as one filter
    // instead of one per control.
    void EachControlSetsItsField() {
        FilterBar bar;
        bar.show();
        std::vector<ResultFilter> sent;
        connect(&bar, &FilterBar::changed, [&](const ResultFilter& f) { sent.push_back(f); });
        Find<QCheckBox>(&bar, "filterDeleted")->click();
        // Index 1 of the type box is the Pictures group, as the check further down requires.
        Find<QComboBox>(&bar, "filterType")->setCurrentIndex(1);
        auto* verdict = Find<QComboBox>(&bar, "filterVerdict");
        verdict->setCurrentIndex(verdict->findText("Overwritten"));
        QTest::keyClicks(Find<QLineEdit>(&bar, "filterMinSize"), "1.5");
        QTest::keyClicks(Find<QLineEdit>(&bar, "filterMaxSize"), "2");
        auto* from = Find<QDateEdit>(&bar, "filterFrom");
        // A date edit stays disabled until its On box is ticked, and clearing disables it again.
        QVERIFY(!from->isEnabled());
        Find<QCheckBox>(&bar, "filterFromOn")->click();
        QVERIFY(from->isEnabled());
        from->setDate(QDate(2024, 6, 1));
        Find<QCheckBox>(&bar, "filterToOn")->click();
        Find<QDateEdit>(&bar, "filterTo")->setDate(QDate(2024, 6, 30));
        bar.FlushNow();
        QCOMPARE(sent.size(), std::size_t{1});
        const ResultFilter& f = sent.back();
        QVERIFY(f.deletedOnly);
        QCOMPARE(int(f.group), int(TypeGroup::Pictures));
        // Sizes are typed in MiB: "1.5" becomes 1.5 × 1048576 = 1572864 bytes, and "2" becomes
        // 2097152.
        QCOMPARE(f.minSize, std::optional<std::uint64_t>(1572864));
        QCOMPARE(f.maxSize, std::optional<std::uint64_t>(2097152));
        // The dates are local, not UTC. The from date starts at midnight, while the to date runs
        // to 23:59:59.
        QVERIFY(f.modifiedFrom && !f.modifiedFrom->utc);
        QCOMPARE(f.modifiedFrom->seconds, CivilToSeconds(2024, 6, 1, 0, 0, 0));
        QCOMPARE(f.modifiedTo->seconds, CivilToSeconds(2024, 6, 30, 23, 59, 59));  // the last day is in
        QVERIFY(f.pattern.empty());
        QCOMPARE(f.verdict, std::optional<Verdict>(Verdict::Overwritten));

        // Clear sends the empty filter at once.
        Find<QPushButton>(&bar, "filterClear")->click();
        // Clear needs no FlushNow: the second filter is already there. It also resets each control
        // to its empty state.
        QCOMPARE(sent.size(), std::size_t{2});
        QVERIFY(!sent.back().Active());
        QVERIFY(!Find<QCheckBox>(&bar, "filterDeleted")->isChecked());
        QCOMPARE(verdict->currentText(), QString("Any"));
        QVERIFY(Find<QLineEdit>(&bar, "filterMinSize")->text().isEmpty());
        QVERIFY(!from->isEnabled());
    }

    // A lone "(" is an unfinished pattern, so FlushNow sends nothing and the count label shows an
    // error with a style sheet. The earlier SetCount(12) is kept and shown again once the pattern
    // is valid.
    void AnInvalidPatternIsSaidAndNotSent() {
        FilterBar bar;
        std::vector<ResultFilter> sent;
        connect(&bar, &FilterBar::changed, [&](const ResultFilter& f) { sent.push_back(f); });
        bar.SetCount(12);
        auto* pattern = Find<QLineEdit>(&bar, "filterPattern");
        auto* count = Find<QLabel>(&bar, "filterCount");
        QTest::keyClicks(pattern, "(");
        bar.FlushNow();
        QVERIFY(sent.empty());
        QCOMPARE(count->text(), QString("Not a valid pattern"));
        QVERIFY(!count->styleSheet().isEmpty());
        // Finished, it is sent and the count comes back.
        QTest::keyClicks(pattern, "a|b)");
        bar.FlushNow();
        QCOMPARE(sent.size(), std::size_t{1});
        QCOMPARE(sent.back().pattern, std::string("(a|b)"));
        QCOMPARE(count->text(), QString("12 files match"));
        QVERIFY(count->styleSheet().isEmpty());
    }
};

TARNWELL_QTEST_MAIN(FilterBarTest)
#include "FilterBarTest.moc"
