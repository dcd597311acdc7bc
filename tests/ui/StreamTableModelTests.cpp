// SPDX-License-Identifier: MIT
// The stream table model as a view sees it: one reset per delivery, read-only cells, the raw
// name bytes kept behind the displayed text.
#include "ui/StreamTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

namespace {

// Leaves the role of data() at its default, so a test compares the text a view would draw. An
// empty variant reads as an empty string here, the same as an empty text.
QString Cell(const TStreamTableModel& model, int row, int column)
{
    return model.data(model.index(row, column)).toString();
}

// The window's table with the model over it, changed as the window's rules change it.
struct TShownTable
{
    // Shown is built from Table and Model from Shown. Members are initialised in the order they
    // are declared, so these three lines can't change places.
    TStreamTable Table;
    TShownStreams Shown { Table };
    TStreamTableModel Model { Shown };

    void ShowStreamList(TStrings records)
    {
        // The table changes only between these two calls. The pair is what the tests count as one
        // modelReset, whatever the number of rows before and after.
        Model.RowsChanging();
        Table.Adopt(std::move(records));
        Model.RowsChanged();
    }
    void Clear()
    {
        Model.RowsChanging();
        Table.Clear();
        Model.RowsChanged();
    }
    void FlipAvailable(std::size_t row)
    {
        // The table flips first, so a view that reads the cell again on the model's signal finds
        // the new value.
        Table.FlipAvailable(row);
        Model.AvailableChanged(row);
    }
};

} // namespace

// Qt Test runs each private slot as a test function, and the slot ending in _data supplies the
// rows for the one that shares its name. Each test builds its own TShownTable, so no rows or
// batches carry over.
class TStreamTableModelTest final : public QObject
{
    Q_OBJECT

private slots:
    void deliveryReplacesAllRowsInOneReset()
    {
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        // The tester is attached while the model is still empty, so it follows every later change
        // and reports an inconsistent signal or index as a failure of this test.
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);

        // Fields are separated by tabs: name, viewers, available. The last record has a name only,
        // so its viewers cell stays empty and its available cell reads "No".
        shown.ShowStreamList(TStrings({ "one\t10\t1", "two\tn/a\t0", "three" }));
        QCOMPARE(resets.count(), 1);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(Cell(model, 0, 0), u"one");
        QCOMPARE(Cell(model, 0, 1), u"10");
        QCOMPARE(Cell(model, 0, 2), u"Yes");
        QCOMPARE(Cell(model, 1, 1), u"n/a");
        QCOMPARE(Cell(model, 1, 2), u"No");
        QCOMPARE(Cell(model, 2, 1), QString());
        QCOMPARE(Cell(model, 2, 2), u"No");

        // Going from three rows to one is still a reset. The removal spy must stay at zero.
        shown.ShowStreamList(TStrings({ "only\t1\t1" }));
        QCOMPARE(resets.count(), 2);
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(Cell(model, 0, 0), u"only");

        shown.Clear();
        QCOMPARE(resets.count(), 3);
        QCOMPARE(model.rowCount(), 0);
        // All three rows were there right after the reset, so no later insertion was needed to
        // complete that delivery.
        QCOMPARE(inserts.count(), 0);
        QCOMPARE(removes.count(), 0);
    }

    void aLongDeliveryReachesTheViewsInBatchesWithTheEventLoopRunningBetween()
    {
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        // With two rows to a batch, five records arrive as two in the reset, then two, then one.
        model.SetBatchRows(2);
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        shown.ShowStreamList(TStrings({ "a\t1\t1", "b\t2\t1", "c\t3\t1", "d\t4\t1", "e\t5\t0" }));
        QCOMPARE(resets.count(), 1);
        // No event loop has run since the delivery, so only the batch that came with the reset can
        // be visible.
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(!model.AllRowsShown());
        QCOMPARE(model.Shown().Count(), 5u); // the table has every row at once

        // A flip of a row not shown yet signals nothing; its batch shows the new cell.
        shown.FlipAvailable(4);
        QCOMPARE(changes.count(), 0);

        // The queued call can only run from the event loop. If it sees 2 to 4 rows, the loop got a
        // turn before the last batch; 5 would mean the batches held it up, and -1 that the call
        // never ran.
        int rowsSeenByAQueuedCall = -1;
        QMetaObject::invokeMethod(
            &model, [&] { rowsSeenByAQueuedCall = model.rowCount(); }, Qt::QueuedConnection);
        QTRY_VERIFY_WITH_TIMEOUT(model.AllRowsShown(), 5000);
        QVERIFY(rowsSeenByAQueuedCall >= 2 && rowsSeenByAQueuedCall < 5);
        QCOMPARE(model.rowCount(), 5);
        QCOMPARE(inserts.count(), 2);
        // The arguments of rowsInserted are parent, first and last, with last included: rows 2 to
        // 3 come in the first insertion, and row 4 alone in the second.
        QCOMPARE(inserts[0][1].toInt(), 2);
        QCOMPARE(inserts[0][2].toInt(), 3);
        QCOMPARE(inserts[1][1].toInt(), 4);
        QCOMPARE(inserts[1][2].toInt(), 4);
        QCOMPARE(Cell(model, 4, 0), u"e");
        // Record "e" was delivered with 0 and flipped while it was hidden, so "Yes" shows that its
        // batch read the table as it is now, not as it was delivered.
        QCOMPARE(Cell(model, 4, 2), u"Yes");
        QCOMPARE(resets.count(), 1);
    }

    void aNewDeliveryOrAClearStopsTheBatchesOfTheOldOne()
    {
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        model.SetBatchRows(2);
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

        shown.ShowStreamList(TStrings({ "a", "b", "c", "d", "e", "f" }));
        // The second delivery comes while four rows of the first still wait. Its own three rows
        // need the reset and one insertion, so a batch left over from the first would raise the
        // insertion count or the row count.
        shown.ShowStreamList(TStrings({ "x", "y", "z" }));
        QTRY_VERIFY_WITH_TIMEOUT(model.AllRowsShown(), 5000);
        // AllRowsShown can be true while a leftover batch is still queued. The extra wait gives
        // such a batch time to run and spoil the counts below.
        QTest::qWait(20);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(Cell(model, 2, 0), u"z");
        QCOMPARE(inserts.count(), 1);

        shown.ShowStreamList(TStrings({ "a", "b", "c", "d", "e", "f" }));
        // Clearing with four rows waiting must leave nothing to insert: the count stays at the 1
        // from before, and an empty table counts as fully shown.
        shown.Clear();
        QTest::qWait(20);
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(inserts.count(), 1);
        QVERIFY(model.AllRowsShown());
    }

    void headersAndFlagsMakeAReadOnlyReportList()
    {
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        shown.ShowStreamList(TStrings({ "a\t1\t1" }));
        const QStringList captions { "Stream", "Viewers", "Available" };
        for (int column = 0; column < captions.size(); ++column) {
            QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), captions[column]);
            const Qt::ItemFlags flags = model.flags(model.index(0, column));
            QVERIFY(flags & Qt::ItemIsSelectable);
            QVERIFY(!(flags & Qt::ItemIsEditable));
            // The flag only tells views not to open an editor. A direct call to setData has to be
            // refused as well.
            QVERIFY(!model.setData(model.index(0, column), QStringLiteral("x")));
        }
    }

    void flippedCellSignalsOnlyItself()
    {
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        shown.ShowStreamList(TStrings({ "a\t1\t1", "b\t2\t0" }));
        // The spy starts after the delivery, so it counts the flip alone.
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        shown.FlipAvailable(1);
        QCOMPARE(changes.count(), 1);
        // The first two arguments of dataChanged are the top left and bottom right corners. With
        // both on the same index, the view is told to repaint one cell and not the whole row.
        QCOMPARE(changes[0][0].toModelIndex(), model.index(1, TStreamTableModel::ColumnAvailable));
        QCOMPARE(changes[0][1].toModelIndex(), model.index(1, TStreamTableModel::ColumnAvailable));
        QCOMPARE(Cell(model, 1, 2), u"Yes");
        QCOMPARE(Cell(model, 0, 2), u"Yes");
    }

    void controlCharactersShowAsMarksAndTheRowKeepsTheBytes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("viewers");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownViewers");
        // Control codes that have a picture in Unicode show as it, at U+2400 plus the code: 0x0D
        // becomes U+240D and 0x1B becomes U+241B.
        QTest::newRow("CR and ESC")
            << QByteArray("Jazz\rDisconnected") << QByteArray("\x1B[2J")
            << QStringLiteral(u"Jazz\u240DDisconnected") << QStringLiteral(u"\u241B[2J");
        // The literals are split because a hex escape takes in all hex digits after it: "\x85DEL"
        // would read the D and the E as part of the number. DEL has a picture of its own, U+2421,
        // while the C1 codes show as U+FFFD.
        QTest::newRow("C1 and DEL")
            << QByteArray("NEL\xC2\x85"
                          "DEL\x7F")
            << QByteArray("\xC2\x9B"
                          "5")
            << QStringLiteral(u"NEL\uFFFDDEL\u2421") << QStringLiteral(u"\uFFFD5");
        // Each of these controls takes three bytes in UTF-8 but shows as one U+FFFD, so the mark
        // replaces the character and not its single bytes.
        QTest::newRow("bidirectional controls")
            << QByteArray("\xE2\x80\xAE"
                          "evil\xE2\x81\xA6"
                          "x\xE2\x81\xA9")
            << QByteArray("\xE2\x80\x8F"
                          "7")
            << QStringLiteral(u"\uFFFDevil\uFFFDx\uFFFD") << QStringLiteral(u"\uFFFD7");
        QTest::newRow("line and paragraph separators")
            << QByteArray("a\xE2\x80\xA8"
                          "b\xE2\x80\xA9"
                          "c")
            << QByteArray("1") << QStringLiteral(u"a\uFFFDb\uFFFDc") << QStringLiteral(u"1");
        // Text beyond ASCII must come through unmarked, including the last character, which a
        // QString holds as two surrogates.
        QTest::newRow("ordinary text")
            << QByteArray("caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xB5") << QByteArray("n/a")
            << QStringLiteral(u"caf\u00E9 \u2014 \U0001F3B5") << QStringLiteral(u"n/a");
    }

    // The display marks each control character; the row keeps the server's bytes for the
    // availability command.
    void controlCharactersShowAsMarksAndTheRowKeepsTheBytes()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, viewers);
        QFETCH(QString, shownName);
        QFETCH(QString, shownViewers);
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        TStrings records;
        // The name and viewers bytes contain no tab, so the record still splits into three fields.
        records.Add((name + '\t' + viewers + "\t1").toStdString());
        shown.ShowStreamList(records);
        QCOMPARE(Cell(model, 0, 0), shownName);
        QCOMPARE(Cell(model, 0, 1), shownViewers);
        // Comparing as QByteArray checks the bytes themselves, with no decoding that could hide a
        // difference.
        QCOMPARE(QByteArray::fromStdString(std::string(model.Shown().Row(0).Name)), name);
        QCOMPARE(QByteArray::fromStdString(std::string(model.Shown().Row(0).Viewers)), viewers);
    }

    void rowsKeepTheRawNameBytes()
    {
        // Not valid UTF-8: the display may show a replacement, the row keeps the bytes.
        const std::string name("caf\xE9\xFF", 5);
        TShownTable shown;
        TStreamTableModel& model = shown.Model;
        TStrings records;
        records.Add(name + "\t1\t1");
        shown.ShowStreamList(records);
        // Asks only that something shows, since the text for undecodable bytes is left open. The
        // exact check is on the row's bytes below.
        QVERIFY(!Cell(model, 0, 0).isEmpty());
        QCOMPARE(std::string(model.Shown().Row(0).Name), name);
    }
};

// The guiless main creates a QCoreApplication, which is enough for a model and for the event loop
// its batches need.
QTEST_GUILESS_MAIN(TStreamTableModelTest)
#include "StreamTableModelTests.moc"
