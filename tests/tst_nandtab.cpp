// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The Ostwand developers

#include "tests/support/TabsTestRig.h"

#include "ui/BlockRangeModel.h"
#include "link/NandJobParams.h"

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QFrame>

namespace {

// The NAND widgets of one chip: "Nand1..." or "Nand2...".
struct NandChipUi
{
    // The chip argument counts from 0 but the widget names count from 1: chip 0 gives n = "1", so
    // check("Raw") looks up "cboxNand1Raw". index stays zero-based for the record array.
    NandChipUi(TabsTestRig &rig, int chip)
        : rig(rig), n(QByteArray::number(chip + 1)), index(chip)
    {
    }

    // An empty suffix yields the chip's own enable box, such as "cboxNand1".
    QCheckBox *check(const char *suffix) const { return rig.check("cboxNand" + n + suffix); }
    QComboBox *combo(const char *suffix) const { return rig.combo("cbNand" + n + suffix); }
    QFrame *frame(const char *suffix) const { return rig.widget<QFrame>("frmNand" + n + suffix); }
    // Called anew for each check, so it reads what the last widget change left behind. A test that
    // needs earlier values must take a copy, as chipFields() does with otherBefore.
    const NandChipParams &record() const { return rig.nand().chip[index]; }

    // Held by reference, so the rig has to be declared before this struct and outlive it.
    TabsTestRig &rig;
    QByteArray n;
    int index;
};

} // namespace

// Changes the tab's widgets and then reads the parameter record behind them. Each test of the tab
// builds its own TabsTestRig, so no widget state passes from one test or data row to the next; the
// search test needs only the model.
class TestNandTab : public QObject
{
    Q_OBJECT

private slots:
    void sizeListsHoldPowersOfTwo();
    void chipFields_data();
    void chipFields();
    void customRange_data();
    void customRange();
    void presetLikeChipReachesTheJob();
    void hugeChipRespondsAtOnce();
    void rangeListSearchMatchesGenericSearch();

private:
    // Kept out of the private slots, because Qt Test would otherwise run it as a test of its own.
    void addChipColumn();
};

void TestNandTab::addChipColumn()
{
    QTest::addColumn<int>("chip");
    QTest::newRow("NAND 1") << 0;
    QTest::newRow("NAND 2") << 1;
}

void TestNandTab::sizeListsHoldPowersOfTwo()
{
    TabsTestRig rig;
    for (const char *name : {"cbNand1PagesPerBlock", "cbNand1BlockCount", "cbNand2PagesPerBlock",
                             "cbNand2BlockCount"}) {
        QComboBox *box = rig.combo(name);
        QCOMPARE(box->count(), 23);
        // Index i stands for 2^i, so the other tests pick sizes by exponent: index 6 is 64 and
        // index 10 is 1024.
        for (int i = 0; i < 23; ++i)
            QCOMPARE(box->itemText(i), QString::number(1u << i));
    }
    QCOMPARE(rig.combo("cbNand1BlockCount")->itemText(22), QStringLiteral("4194304"));
}

void TestNandTab::chipFields_data()
{
    addChipColumn();
}

void TestNandTab::chipFields()
{
    QFETCH(int, chip);
    TabsTestRig rig;
    NandChipUi c(rig, chip);
    NandChipUi other(rig, 1 - chip);
    // A copy, not a reference: the comparison at the end needs the values from before the first
    // click.
    const NandChipParams otherBefore = other.record();

    // setChecked() emits toggled() but not clicked(), while click() emits both. The tab has to
    // react to either way of changing a box.
    c.check("")->setChecked(true);
    QVERIFY(c.frame("")->isEnabled());
    QCOMPARE(c.record().enabled, 1u);

    c.combo("PagesPerBlock")->setCurrentIndex(6);
    QCOMPARE(c.record().pagesPerBlock, 64u);

    c.combo("BlockCount")->setCurrentIndex(10);
    QCOMPARE(c.record().blockCount, 1024u);
    QCOMPARE(c.record().blockStart, 0u);
    // blockEnd is the last block itself, not one past it: 1024 blocks end at 1023.
    QCOMPARE(c.record().blockEnd, 1023u);
    QVERIFY(!c.check("CustomRange")->isChecked());
    QVERIFY(!c.frame("CustomRange")->isEnabled());

    c.check("BigBlock")->click();
    QCOMPARE(c.record().bigBlock, 1u);
    c.check("Raw")->click();
    QCOMPARE(c.record().raw, 1u);
    // Big Block goes off again while Raw stays on; the raw check further down would catch the two
    // boxes being tied together.
    c.check("BigBlock")->click();
    QCOMPARE(c.record().bigBlock, 0u);

    // Unchecking the chip disables its frame and leaves its fields alone.
    c.check("")->click();
    QVERIFY(!c.frame("")->isEnabled());
    QCOMPARE(c.record().enabled, 0u);
    QCOMPARE(c.record().pagesPerBlock, 64u);
    QCOMPARE(c.record().blockCount, 1024u);
    QCOMPARE(c.record().blockEnd, 1023u);
    QCOMPARE(c.record().raw, 1u);

    // The job completes these; the tab leaves them 0.
    QCOMPARE(c.record().pageSize, 0u);
    QCOMPARE(c.record().blockSize, 0u);
    QCOMPARE(c.record().chipIndex, 0u);

    // The other chip is untouched.
    QCOMPARE(other.record().enabled, otherBefore.enabled);
    QCOMPARE(other.record().pagesPerBlock, otherBefore.pagesPerBlock);
    QCOMPARE(other.record().blockCount, otherBefore.blockCount);
    QCOMPARE(other.record().blockEnd, otherBefore.blockEnd);
    QCOMPARE(other.record().raw, otherBefore.raw);
}

void TestNandTab::customRange_data()
{
    addChipColumn();
}

void TestNandTab::customRange()
{
    QFETCH(int, chip);
    TabsTestRig rig;
    NandChipUi c(rig, chip);
    QComboBox *start = c.combo("BlockStart");
    QComboBox *end = c.combo("BlockEnd");
    c.check("")->setChecked(true);
    // Index 11 means 2^11 = 2048 blocks, numbered 0 to 2047.
    c.combo("BlockCount")->setCurrentIndex(11);

    c.check("CustomRange")->click();
    QVERIFY(c.frame("CustomRange")->isEnabled());
    for (QComboBox *box : {start, end}) {
        QCOMPARE(box->count(), 2048);
        QCOMPARE(box->itemText(0), QStringLiteral("0"));
        QCOMPARE(box->itemText(1234), QStringLiteral("1234"));
        QCOMPARE(box->itemText(2047), QStringLiteral("2047"));
    }
    QCOMPARE(start->currentText(), QStringLiteral("0"));
    QCOMPARE(end->currentText(), QStringLiteral("2047"));
    QCOMPARE(c.record().blockStart, 0u);
    QCOMPARE(c.record().blockEnd, 2047u);

    // Start never above end, end never below start.
    start->setCurrentIndex(100);
    end->setCurrentIndex(200);
    QCOMPARE(c.record().blockStart, 100u);
    QCOMPARE(c.record().blockEnd, 200u);
    // The side just changed wins and pulls the other along: start 300 lifts the end from 200 to
    // 300, and end 50 then lowers the start from 300 to 50.
    start->setCurrentIndex(300);
    QCOMPARE(end->currentIndex(), 300);
    QCOMPARE(c.record().blockStart, 300u);
    QCOMPARE(c.record().blockEnd, 300u);
    end->setCurrentIndex(50);
    QCOMPARE(start->currentIndex(), 50);
    QCOMPARE(c.record().blockStart, 50u);
    QCOMPARE(c.record().blockEnd, 50u);
    // The end is raised first, so the start can then reach the last block without having to push
    // it. Equal values are a valid range of one block.
    end->setCurrentIndex(2047);
    start->setCurrentIndex(2047);
    QCOMPARE(c.record().blockStart, 2047u);
    QCOMPARE(c.record().blockEnd, 2047u);

    // Unchecking "Custom Range" disables the range and works on the whole chip.
    start->setCurrentIndex(10);
    end->setCurrentIndex(20);
    c.check("CustomRange")->click();
    QVERIFY(!c.frame("CustomRange")->isEnabled());
    QCOMPARE(c.record().blockStart, 0u);
    QCOMPARE(c.record().blockEnd, 2047u);

    // Checking it again starts from the whole chip.
    c.check("CustomRange")->click();
    QCOMPARE(start->currentIndex(), 0);
    QCOMPARE(end->currentIndex(), 2047);
    start->setCurrentIndex(10);
    end->setCurrentIndex(20);

    // A new block count drops the custom range and resets to the whole chip.
    c.combo("BlockCount")->setCurrentIndex(9);
    QVERIFY(!c.check("CustomRange")->isChecked());
    QVERIFY(!c.frame("CustomRange")->isEnabled());
    QCOMPARE(c.record().blockCount, 512u);
    QCOMPARE(c.record().blockStart, 0u);
    QCOMPARE(c.record().blockEnd, 511u);
    c.check("CustomRange")->setChecked(true);
    // The lists must shrink with the chip: rows 512 to 2047 would name blocks that a chip of 512
    // no longer has.
    QCOMPARE(end->count(), 512);
    QCOMPARE(end->currentText(), QStringLiteral("511"));

    // One block: start and end are both block 0.
    c.combo("BlockCount")->setCurrentIndex(0);
    c.check("CustomRange")->setChecked(true);
    QCOMPARE(start->count(), 1);
    QCOMPARE(end->count(), 1);
    QCOMPARE(c.record().blockStart, 0u);
    QCOMPARE(c.record().blockEnd, 0u);
}

void TestNandTab::presetLikeChipReachesTheJob()
{
    // 64 pages per block, 1024 blocks, big pages with spare area: what the
    // job works with once it completes the geometry.
    TabsTestRig rig;
    NandChipUi c(rig, 0);
    c.check("")->setChecked(true);
    c.combo("PagesPerBlock")->setCurrentIndex(6);
    c.combo("BlockCount")->setCurrentIndex(10);
    c.check("BigBlock")->setChecked(true);
    c.check("Raw")->setChecked(true);

    NandChipParams copy = c.record();
    QCOMPARE(copy.pagesPerBlock, 64u);
    QCOMPARE(copy.blockCount, 1024u);
    QCOMPARE(copy.blockStart, 0u);
    QCOMPARE(copy.blockEnd, 1023u);
    // Works on a copy, so the tab's own record keeps its zeros. 64 pages of 2112 bytes make a
    // block of 135168 bytes.
    completeGeometry(copy, 0);
    QCOMPARE(copy.pageSize, 2112u);
    QCOMPARE(copy.blockSize, 135168u);
}

void TestNandTab::hugeChipRespondsAtOnce()
{
    TabsTestRig rig;
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // Popup and keyboard focus further down need the boxes on screen, so their page has to be the
    // current one.
    rig.window->findChild<QTabWidget *>("tabWidget")->setCurrentIndex(2);
    NandChipUi c(rig, 1);
    c.check("")->setChecked(true);
    c.combo("BlockCount")->setCurrentIndex(22);
    QComboBox *start = c.combo("BlockStart");
    QComboBox *end = c.combo("BlockEnd");

    QElapsedTimer timer;
    timer.start();
    c.check("CustomRange")->click();
    // Inside the timed span, so that work the click only queued counts as well.
    QCoreApplication::processEvents();
    const qint64 checkMs = timer.elapsed();
    qInfo("Custom Range on 4194304 blocks: %lld ms", checkMs);
    QVERIFY2(checkMs < 300, qPrintable(QString::number(checkMs)));

    QCOMPARE(start->count(), 4194304);
    QCOMPARE(end->count(), 4194304);
    QCOMPARE(end->currentIndex(), 4194303);
    QCOMPARE(end->currentText(), QStringLiteral("4194303"));
    QCOMPARE(c.record().blockEnd, 4194303u);
    QCOMPARE(start->itemText(3000000), QStringLiteral("3000000"));

    start->setCurrentIndex(4000000);
    QCOMPARE(c.record().blockStart, 4000000u);
    // One below the start of 4000000, so the start has to follow at this size too.
    end->setCurrentIndex(3999999);
    QCOMPARE(c.record().blockStart, 3999999u);
    QCOMPARE(c.record().blockEnd, 3999999u);

    // The first opening lays the list out once (about a second for four
    // million rows on a slow machine); a menu-style popup that measures every
    // row would take half a minute. Opening it again is immediate.
    timer.restart();
    end->showPopup();
    QCoreApplication::processEvents();
    const qint64 firstPopupMs = timer.elapsed();
    QAbstractItemView *view = end->view();
    QVERIFY(view->isVisible());
    QCOMPARE(view->currentIndex().row(), 3999999);
    // A current row alone does not prove that it was scrolled to; its rectangle must also overlap
    // the visible area.
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
    end->hidePopup();
    timer.restart();
    end->showPopup();
    QCoreApplication::processEvents();
    const qint64 secondPopupMs = timer.elapsed();
    end->hidePopup();
    qInfo("Block list popup on 4194304 blocks: first %lld ms, again %lld ms", firstPopupMs,
          secondPopupMs);
    QVERIFY2(firstPopupMs < 5000, qPrintable(QString::number(firstPopupMs)));
    QVERIFY2(secondPopupMs < 300, qPrintable(QString::number(secondPopupMs)));

    // Typing a block number into the closed list selects it at once.
    end->setFocus();
    timer.restart();
    // The digits gather into one search text. "3" finds nothing after row 3999999 and wraps round
    // to row 3, then "30", "300" and so on lead to row 3000000.
    QTest::keyClicks(end, "3000000");
    const qint64 typingMs = timer.elapsed();
    QCOMPARE(end->currentIndex(), 3000000);
    QCOMPARE(c.record().blockEnd, 3000000u);
    // On the way the end passed block 3, below the start, which followed it.
    QCOMPARE(c.record().blockStart, 3u);
    // A digit that starts no other item must not read millions of items either.
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    timer.restart();
    // Only row 0 begins with "0", so the search has to wrap to reach it. The "x" after the pause
    // matches nothing and must leave row 0 selected.
    QTest::keyClicks(end, "0");
    QTest::qWait(QApplication::keyboardInputInterval() + 100);
    QTest::keyClicks(end, "x");
    // The pause between the two keys lies inside the timed span and is taken off again, leaving
    // the time of the searches.
    const qint64 missMs = timer.elapsed() - (QApplication::keyboardInputInterval() + 100);
    QCOMPARE(end->currentIndex(), 0);
    qInfo("Typing a block number: %lld ms; typing a miss: %lld ms", typingMs, missMs);
    QVERIFY2(typingMs < 300, qPrintable(QString::number(typingMs)));
    QVERIFY2(missMs < 300, qPrintable(QString::number(missMs)));

    // Unchecking and re-checking stays quick as well.
    timer.restart();
    c.check("CustomRange")->click();
    c.check("CustomRange")->click();
    QCoreApplication::processEvents();
    QVERIFY2(timer.elapsed() < 300, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(c.record().blockStart, 0u);
    QCOMPARE(c.record().blockEnd, 4194303u);
}

void TestNandTab::rangeListSearchMatchesGenericSearch()
{
    // The quick search must find what reading every item would find.
    for (int count : {0, 1, 10, 1234}) {
        BlockRangeModel model;
        model.setCount(count);
        // Includes texts that a number parser could accept although no row reads that way, such as
        // "05", " 1" and a non-Latin digit, a number just past the last row, and one too large for
        // 32 bits.
        const QStringList texts = {"",  "0",   "1",  "12", "123", "1234", "1235", "9",
                                   "99", "05", "x",  "1a", "-1", " 1",  "\u0663", "12345678901"};
        // The flags change the answer: among 1234 rows, "9" from row 100 is found at 900 as a
        // start but at 109 as a contained text.
        const Qt::MatchFlags flagSets[] = {
            Qt::MatchStartsWith | Qt::MatchWrap, Qt::MatchStartsWith,
            Qt::MatchExactly | Qt::MatchCaseSensitive, Qt::MatchFixedString | Qt::MatchWrap,
            Qt::MatchContains | Qt::MatchWrap,
        };
        for (int from : {0, 1, 5, 100, 1233}) {
            if (from >= count)
                continue;
            const QModelIndex start = model.index(from, 0);
            for (const QString &text : texts) {
                for (Qt::MatchFlags flags : flagSets) {
                    const QModelIndexList quick = model.match(start, Qt::DisplayRole, text, 1, flags);
                    // Naming the base class bypasses the virtual call, so Qt's own search runs
                    // over the same model and gives the reference answer.
                    const QModelIndexList generic =
                        model.QAbstractListModel::match(start, Qt::DisplayRole, text, 1, flags);
                    // The loops are not data rows, so the message has to name the failing
                    // combination itself.
                    QVERIFY2(quick == generic,
                             qPrintable(QStringLiteral("count %1 from %2 text '%3' flags %4")
                                            .arg(count)
                                            .arg(from)
                                            .arg(text)
                                            .arg(int(flags))));
                }
            }
        }
    }
}

QTEST_MAIN(TestNandTab)
#include "tst_nandtab.moc"
