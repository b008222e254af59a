// SPDX-License-Identifier: GPL-3.0-or-later
// CSV export, card viewer, About and description windows.
#include "TestSupport.h"
#include "common/DateText.h"
#include "common/Messages.h"
#include "common/UserError.h"
#include "info/AboutWindow.h"
#include "info/DescriptionWindow.h"
#include "info/MailLink.h"
#include "log/LogModel.h"
#include "view/Accessibility.h"
#include "view/CardFit.h"
#include "view/CardViewer.h"
#include "view/CsvExport.h"
#include "view/ShowCardAction.h"

#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIdentityProxyModel>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QUrl>

#include <stdexcept>

using namespace Qt::StringLiterals;

using Kind = ShowCardAction::Kind;
// Qt Test cases check how a log table becomes CSV bytes and a file on disk, and how the card
// viewer, the About window and the description window react to being shown, clicked and typed at.
// The CSV cases build a small model, run the writer and compare whole byte strings. The window
// cases create real widgets, reach their children mostly by object name, send them events and read
// back geometry, text, focus and results. Messages the program would show land in one shared list
// through a sink installed at the start, and that list is emptied before every test row.
Q_DECLARE_METATYPE(Kind)

namespace {
// Titles in column order. The ninth is a null string, and the blanks before the comment title are
// part of it.
const QStringList Header { u"Позывной"_s, u"*"_s, u"Дата и время"_s, u"Диапазон"_s, u"Модуляция"_s,
    u"RS(T)"_s, u"Локатор"_s, u"     Комментарий"_s, QString() };
// Expected start of a default export: the UTF-8 byte order mark and eight titles. The ninth column
// is not in it, because csvBytes() without a column count stops after the eighth.
const QByteArray HeaderLine = QByteArray("\xEF\xBB\xBF")
    + "Позывной;*;Дата и время;Диапазон;Модуляция;RS(T);Локатор;     Комментарий\r\n";

// A grid as the log model presents it: nine columns of raw text in CellTextRole.
std::unique_ptr<QStandardItemModel> grid(const QList<QStringList> &rows)
{
    // Text is stored under CellTextRole alone, so a reader that asks for the display role gets
    // nothing and its test fails.
    auto m = std::make_unique<QStandardItemModel>(int(rows.size()), 9);
    for (int c = 0; c < 9; ++c)
        m->setHeaderData(c, Qt::Horizontal, Header[c], LogModel::CellTextRole);
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < 9; ++c) {
            auto *item = new QStandardItem;
            // value(c) yields a null string past the end of a short row, so an empty QStringList
            // becomes a row of nine blank cells rather than an out-of-range access.
            item->setData(rows[r].value(c), LogModel::CellTextRole);
            // setItem() hands the item over to the model, which deletes it.
            m->setItem(r, c, item);
        }
    return m;
}

// One log row in which only the call, mark and comment vary. The ninth cell, "sub", lies beyond
// the eight exported columns, so an export that ran one column too far would show it in the
// compared bytes.
QStringList row(const QString &call, const QString &mark, const QString &comment = u"ok"_s)
{
    return { call, mark, u"07.03.2010   09:05"_s, u"20M"_s, u"SSB"_s, u"59"_s, u"KO85"_s, comment, u"sub"_s };
}

// The writer as it was before it wrote UTF-8 straight into its buffer: the file's bytes must not
// change by a single one.
QByteArray referenceCsvBytes(const QAbstractItemModel &m, int columns)
{
    // Collects the whole file as UTF-16 and converts it once at the end. Fields still go through
    // csvField(), so a comparison with this result checks separators, line ends, order and
    // encoding, while the quoting rules are pinned by the tests that expect literal bytes.
    QString text;
    const auto addLine = [&](auto cellText) {
        for (int c = 0; c < columns; ++c) {
            // The separator goes before every field except the first, so a line ends in its last
            // field and not in a semicolon.
            if (c > 0)
                text += u';';
            text += csvField(cellText(c));
        }
        text += u"\r\n"_s;
    };
    addLine([&](int c) { return m.headerData(c, Qt::Horizontal, LogModel::CellTextRole).toString(); });
    for (int r = 0; r < m.rowCount(); ++r)
        addLine([&](int c) { return m.data(m.index(r, c), LogModel::CellTextRole).toString(); });
    // A broken surrogate at the edge of a cell cannot pair up with one from the next cell during
    // the conversion, because a semicolon or a line end always stands between them.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

// Cells that take every road of the writer: plain, quoted, formula-like, numbers, line breaks of
// every kind, Cyrillic, characters beyond the BMP and broken surrogates.
const QStringList VariedCells { QString(), u"UA1ABC/P"_s, u"N"_s, u"07.03.2010   09:05"_s, u"TNX QSO; 73!"_s,
    u"Спасибо за \"связь\""_s, u"=1+2"_s, u"+cmd|' /C calc'!A0"_s, u"-15"_s, u"+05"_s, u"-0,5"_s, u"-"_s,
    u"+"_s, u"@SUM(A1)"_s, u"\t=1"_s, u"\r=1"_s, u"a\r\nb"_s, u"a\nb"_s, u"a\rb"_s, u"q\";\r\nx"_s,
    u"q\"\r\nx"_s, u"a;b\r\nc"_s, u"\r\n"_s, u"\""_s, u";"_s, u"73 = best"_s, u" =1"_s, u"Привет; мир"_s,
    u"радио\r\nсвязь"_s, u"\U0001F4FB card"_s, QString(QChar(0xD83D)) + u"x"_s, u"y"_s + QChar(0xDCFB),
    QString(QChar(0xDCFB)), u"\u00E9\u20AC\uFFFD"_s, QString(300, u'z') + u';', u"\x0B"_s, u"'quoted'"_s };

// Exception texts hold Russian words and file paths as UTF-8, so they are decoded as such before
// they are searched.
QString what(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}
} // namespace

// Each private slot is a test. A slot ending in _data fills a table, and the test of the same name
// then runs once per row, fetching its columns by name, so column names and types must agree
// between the two. The messages list is the only state that the tests share.
class TestInfo : public QObject
{
    Q_OBJECT
    QList<std::pair<MessageKind, QString>> messages;

private Q_SLOTS:
    void initTestCase()
    {
        // Pins the locale, so that the dates expected below do not depend on the machine's
        // settings.
        DateText::setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        // From here on a message is recorded instead of shown, so no message box can stop an
        // unattended run. The lambda holds this object, which must therefore outlive every call to
        // the sink.
        setMessageSink([this](MessageKind kind, const QString &text) { messages.append({ kind, text }); });
    }
    // Qt Test calls this before each data row as well as before each plain test, so a check such
    // as "exactly one message" counts that row alone.
    void init() { messages.clear(); }

    // ---- CSV export ----

    void csv_quotesFieldsByTheGridRules_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("plain") << u"ok"_s << QByteArray("ok");
        QTest::newRow("leading blanks kept") << u"  a b"_s << QByteArray("  a b");
        QTest::newRow("cyrillic") << u"Спасибо"_s << QByteArray("Спасибо");
        // An empty cell is written as a pair of quotes, not as nothing between two semicolons.
        QTest::newRow("empty") << QString() << QByteArray("\"\"");
        QTest::newRow("semicolon") << u"a;b"_s << QByteArray("\"a;b\"");
        QTest::newRow("quote") << u"say \"hi\""_s << QByteArray("\"say \"\"hi\"\"\"");
        // A CR LF pair inside a cell turns into one vertical tab, and the field is quoted. The
        // literal is split because the b that follows would otherwise be read as another hex digit
        // of the escape.
        QTest::newRow("crlf") << u"a\r\nb"_s
                              << QByteArray("\"a\x0B"
                                            "b\"");
        // A line feed on its own is kept as it is; only the CR LF pair is replaced.
        QTest::newRow("lone lf") << u"a\nb"_s << QByteArray("\"a\nb\"");
        QTest::newRow("semicolon crlf") << u"a;b\r\nc"_s
                                        << QByteArray("\"a;b\x0B"
                                                      "c\"");
        // When the pair directly follows a quote, the result differs: the quote is doubled and a
        // plain line feed remains instead of a vertical tab.
        QTest::newRow("quote crlf") << u"q\"\r\nx"_s << QByteArray("\"q\"\"\nx\"");
        // One semicolon between the quote and the pair is enough to bring the vertical tab back,
        // so the exception above depends on direct adjacency.
        QTest::newRow("quote semicolon crlf") << u"q\";\r\nx"_s << QByteArray("\"q\"\";\x0Bx\"");
    }
    void csv_quotesFieldsByTheGridRules()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, field);
        // The cell goes into the comment, the last exported column, so the field is followed
        // straight by the line end.
        const auto m = grid({ row(u"UA1ABC/P"_s, u"N"_s, cell) });
        QCOMPARE(
            csvBytes(*m), HeaderLine + "UA1ABC/P;N;07.03.2010   09:05;20M;SSB;59;KO85;" + field + "\r\n");
    }

    // Cells from strangers that a spreadsheet would evaluate get a leading apostrophe; the
    // quoting rules then apply as to any other text, and numbers stay numbers.
    void csv_neutralisesFormulaCells_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("field");
        QTest::newRow("equals") << u"=1+2"_s << QByteArray("'=1+2");
        // The apostrophe is added before quoting, so it ends up inside the outer quotes, and the
        // quotes of the formula itself are doubled.
        QTest::newRow("hyperlink") << u"=HYPERLINK(\"http://x\";\"click\")"_s
                                   << QByteArray("\"'=HYPERLINK(\"\"http://x\"\";\"\"click\"\")\"");
        QTest::newRow("plus formula") << u"+cmd|' /C calc'!A0"_s << QByteArray("'+cmd|' /C calc'!A0");
        // It begins like a negative number, but the whole cell is not one, so it gets the
        // apostrophe. Compare "-15" below, which stays bare.
        QTest::newRow("minus formula")
            << u"-2+3+cmd|' /C calc'!A0"_s << QByteArray("'-2+3+cmd|' /C calc'!A0");
        QTest::newRow("at") << u"@SUM(A1)"_s << QByteArray("'@SUM(A1)");
        QTest::newRow("leading tab") << u"\t=1"_s << QByteArray("'\t=1");
        // A carriage return also makes the field quoted, while the leading tab above gets the
        // apostrophe alone.
        QTest::newRow("leading CR") << u"\r=1"_s << QByteArray("\"'\r=1\"");
        QTest::newRow("negative report") << u"-15"_s << QByteArray("-15");
        QTest::newRow("positive report") << u"+05"_s << QByteArray("+05");
        // The decimal comma counts as part of a number, so the sign does no harm here.
        QTest::newRow("decimal") << u"-0,5"_s << QByteArray("-0,5");
        QTest::newRow("lone dash") << u"-"_s << QByteArray("-");
        QTest::newRow("equals inside") << u"73 = best"_s << QByteArray("73 = best");
        // Only a cell that begins with the risky character is changed. Here a blank comes first,
        // so the text passes through untouched.
        QTest::newRow("blank first") << u" =1"_s << QByteArray(" =1");
    }
    void csv_neutralisesFormulaCells()
    {
        QFETCH(QString, cell);
        QFETCH(QByteArray, field);
        // The same cell stands in the call and in the comment, so one run checks the first and the
        // last field of the line.
        const auto m = grid({ row(cell, u"N"_s, cell) });
        QCOMPARE(
            csvBytes(*m), HeaderLine + field + ";N;07.03.2010   09:05;20M;SSB;59;KO85;" + field + "\r\n");
    }

    void csv_writesOnlyTheShownRowsInShownOrder()
    {
        const auto m = grid(
            { row(u"A1A"_s, u"Y"_s), row(u"B1B"_s, u"N"_s), row(u"C1C"_s, u"Y"_s), row(u"D1D"_s, u"?"_s) });
        QSortFilterProxyModel shown;
        shown.setSourceModel(m.get());
        // The proxy filters and sorts by the display role unless told otherwise, and grid() leaves
        // that role empty. Without the two role settings no row would match "Y".
        shown.setFilterRole(LogModel::CellTextRole);
        shown.setFilterKeyColumn(1);
        shown.setFilterFixedString(u"Y"_s);
        shown.setSortRole(LogModel::CellTextRole);
        // Descending order puts C1C before A1A, the reverse of the source model. An export that
        // read the source rows directly would fail on the order as well as on the two extra rows.
        shown.sort(0, Qt::DescendingOrder);
        QCOMPARE(csvBytes(shown),
            HeaderLine
                + "C1C;Y;07.03.2010   09:05;20M;SSB;59;KO85;ok\r\n"
                  "A1A;Y;07.03.2010   09:05;20M;SSB;59;KO85;ok\r\n");
    }

    // A varied table, cells of every kind in every column and beside each other: the file is
    // byte for byte what the earlier writer made, with eight columns as the grid writes and nine.
    void csv_bytesAsTheEarlierWriter_data()
    {
        QTest::addColumn<int>("columns");
        // The stride sets how far the first column moves through VariedCells from one row to the
        // next, so each value puts other cells above and below each other.
        QTest::addColumn<int>("stride");
        QTest::newRow("grid columns") << 8 << 1;
        QTest::newRow("grid columns, other neighbours") << 8 << 5;
        QTest::newRow("all nine") << 9 << 7;
    }
    void csv_bytesAsTheEarlierWriter()
    {
        QFETCH(int, columns);
        QFETCH(int, stride);
        QList<QStringList> rows;
        const qsizetype n = VariedCells.size();
        // There are 37 varied cells, and neither 3 nor any of the strides shares a factor with 37.
        // Over the 111 rows each cell therefore lands in each column three times, once for every
        // remainder of r by 3. Changing the number of cells can break this coverage.
        for (qsizetype r = 0; r < 3 * n; ++r) {
            QStringList cells;
            for (qsizetype c = 0; c < 9; ++c)
                cells << VariedCells[(r * stride + c * (r % 3 + 1)) % n];
            rows << cells;
        }
        const auto m = grid(rows);
        for (int c = 0; c < 9; ++c) // headers take the same road
            m->setHeaderData(c, Qt::Horizontal, VariedCells[(c * 4 + 6) % n], LogModel::CellTextRole);
        const QByteArray bytes = csvBytes(*m, columns);
        QCOMPARE(bytes, referenceCsvBytes(*m, columns));
        // The reference writes the same mark, so this separate check would still notice if both
        // lost it.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    }

    // The grid's own model is read without its item interface: the same file as through it,
    // sorted and filtered too.
    void csv_gridModelAsAnyModel()
    {
        const qsizetype n = VariedCells.size();
        // Three rows for each varied cell, mixed as in the test above, but held in the log model
        // itself.
        std::vector<LogRow> rows;
        for (qsizetype r = 0; r < 3 * n; ++r) {
            LogRow row;
            for (int c = 0; c < LogCol::Count; ++c)
                row.cells[c] = VariedCells[(r * 5 + c * (r % 3 + 1)) % n];
            // Overwrites the varied cell in the mark column: rows 0, 3, 6 and so on get "Y", the
            // others "N". Exactly a third of the rows, n of them, should then pass the filter for
            // checked rows.
            row.cells[LogCol::Mark] = r % 3 ? u"N"_s : u"Y"_s;
            row.checkBox = true;
            rows.push_back(row);
        }
        LogModel model;
        model.appendRows(rows);
        // The identity proxy shows the same rows and cells but is not a LogModel, so csvBytes()
        // has to read it through the general model interface. It is attached before the sort and
        // the filter and must follow both.
        QIdentityProxyModel through;
        through.setSourceModel(&model);
        QCOMPARE(csvBytes(model), csvBytes(through));
        QVERIFY(model.clickSort(LogCol::Call));
        model.applyFilter(MarkFilter::Checked);
        QCOMPARE(model.rowCount(), int(n));
        QCOMPARE(csvBytes(model), csvBytes(through));
        // The ninth column is compared separately, since the default export leaves it out.
        QCOMPARE(csvBytes(model, 9), csvBytes(through, 9));
    }

    void csv_emptyImportGivesEightEmptyFields()
    {
        // The row has no cells at all, yet it is still written as a full line of eight quoted
        // empty fields.
        const auto m = grid({ QStringList() });
        QCOMPARE(csvBytes(*m), HeaderLine + "\"\";\"\";\"\";\"\";\"\";\"\";\"\";\"\"\r\n");
    }

    void csv_pathBesideTheCardFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("path"); // empty: no parent part
        QTest::newRow("plain") << u"/data/Cards/Station1"_s << u"/data/Cards/Station1.csv"_s;
        // A trailing separator must not lead to a file named ".csv" inside the card folder.
        QTest::newRow("trailing separator") << u"/data/Cards/Station1/"_s << u"/data/Cards/Station1.csv"_s;
        QTest::newRow("cyrillic") << u"/дом/Карточки/RA3"_s << u"/дом/Карточки/RA3.csv"_s;
        QTest::newRow("in the root") << u"/Station1"_s << u"/Station1.csv"_s;
        // The export belongs beside the folder, so a bare name, the root and an empty string are
        // refused: none of them names a parent to write into.
        QTest::newRow("no parent") << u"Station1"_s << QString();
        QTest::newRow("root") << u"/"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void csv_pathBesideTheCardFolder()
    {
        QFETCH(QString, folder);
        QFETCH(QString, path);
        if (path.isEmpty()) {
            try {
                csvPathFor(folder);
                // Reached only when csvPathFor() returned normally, which for these rows is the
                // failure.
                QFAIL("no error");
            } catch (const UserError &e) {
                QVERIFY(!what(e).isEmpty());
            }
            return;
        }
        // The table uses forward slashes, while the result is expected with the platform's own
        // separators.
        QCOMPARE(csvPathFor(folder), QDir::toNativeSeparators(path));
    }

    void csv_writeCreatesFoldersAndReplacesTheFile()
    {
        QTemporaryDir tmp;
        // Neither "Карточки" nor "new" exists yet, so the first write has to create both levels.
        const QString path = tmp.filePath(u"Карточки/new/RA3.csv"_s);
        writeCsv(path, "first, longer content\r\n");
        // The second text is shorter on purpose: if the file were overwritten in place without
        // being cut, the tail of the first text would remain.
        writeCsv(path, "second\r\n");
        QCOMPARE(testsupport::readAll(path), QByteArray("second\r\n"));
        // The listing shows that no temporary file stays beside the export.
        QCOMPARE(QDir(tmp.filePath(u"Карточки/new"_s)).entryList(QDir::Files), QStringList { u"RA3.csv"_s });
    }

    void csv_writeErrorThrowsAndLeavesNoFile_data()
    {
        QTest::addColumn<QString>("relPath");
        // The folder for the export cannot be created, because a file already has the name of one
        // of its parents.
        QTest::newRow("parent is a file") << u"file.txt/sub/RA3.csv"_s;
        // Here the parent is fine, but the export's own name is taken by a folder, which a file
        // cannot replace.
        QTest::newRow("target is a folder") << u"folder.csv"_s;
    }
    void csv_writeErrorThrowsAndLeavesNoFile()
    {
        QFETCH(QString, relPath);
        QTemporaryDir tmp;
        QVERIFY(testsupport::writeAll(tmp.filePath(u"file.txt"_s), "x"));
        QVERIFY(QDir(tmp.path()).mkdir(u"folder.csv"_s));
        // Both obstacles are set up for both rows, and the listing is taken after that, so any
        // difference at the end comes from writeCsv().
        const QStringList before = QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        try {
            writeCsv(tmp.filePath(relPath), "data\r\n");
            QFAIL("no error");
        } catch (const UserError &e) {
            QVERIFY2(!what(e).isEmpty(), e.what());
        }
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The listing above does not look inside the folder, so a stray file there needs a check
        // of its own.
        QVERIFY(QDir(tmp.filePath(u"folder.csv"_s)).isEmpty());
    }

    // A full disk used to leave a 0-byte file and "Сохранено в файле …".
    void csv_fullDisk_keepsOldFileAndReports()
    {
        // A real file system of 128 KiB makes the lack of space genuine. Where it cannot be
        // mounted the test is skipped with the reason, not failed.
        testsupport::SmallDisk disk(128 * 1024);
        if (!disk.isMounted())
            QSKIP(qPrintable(disk.whyNot()));
        const QString path = disk.filePath(u"RA3.csv"_s);
        QVERIFY(testsupport::writeAll(path, "previous export\r\n"));
        // The disk is filled only after the earlier export is on it. The other way round, that
        // file would not fit either.
        QVERIFY(disk.leaveFree(0));
        try {
            writeCsv(path, QByteArray(3000, 'x'));
            QFAIL("a write that did not fit was reported as done");
        } catch (const UserError &e) {
            QVERIFY2(what(e).contains(u"недостаточно места на диске"_s), e.what());
            // The user must learn which file was not written, so the message has to hold the path
            // in native form as well as the cause.
            QVERIFY2(what(e).contains(QDir::toNativeSeparators(path)), e.what());
        }
        QCOMPARE(testsupport::readAll(path), QByteArray("previous export\r\n"));
        // Hidden files are listed too, so a leftover temporary file with a leading dot would be
        // noticed.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden),
            (QStringList { u"filler"_s, u"RA3.csv"_s }));
    }

    void csv_linkAtThePath_isReplacedNotFollowed()
    {
        QTemporaryDir tmp;
        QTemporaryDir outside;
        // The link's target lives in a second temporary folder, outside the one being written to,
        // and its content tells whether the write went through the link.
        const QString victim = outside.filePath(u"victim"_s);
        QVERIFY(testsupport::writeAll(victim, "precious"));
        const QString path = tmp.filePath(u"RA3.csv"_s);
        QUORVANE_MAKE_LINK_OR_SKIP(victim, path);
        writeCsv(path, "data\r\n");
        // The new content alone would not tell the two cases apart, since reading through a link
        // shows it as well. The path must have become a file of its own, and the target must keep
        // its old bytes.
        QVERIFY(!QFileInfo(path).isSymLink());
        QCOMPARE(testsupport::readAll(path), QByteArray("data\r\n"));
        QCOMPARE(testsupport::readAll(victim), QByteArray("precious"));
    }

    // ---- card viewer ----

    void viewer_clickRule_data()
    {
        QTest::addColumn<int>("rowIndex");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("mark");
        QTest::addColumn<QString>("date");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("select");
        QTest::addColumn<QString>("file"); // Open: the file; Missing: the message's second line
        const QString date = u"07.03.2010   09:05"_s;
        // The slash of the call becomes a dash in the file name, and the date is turned round into
        // digits: 07.03.2010 09:05 gives 201003070905.
        QTest::newRow("stored, slash call") << 3 << 0 << u"UA1ABC/P"_s << u"N"_s << date << Kind::Open << true
                                            << u"UA1ABC-P_201003070905.jpg"_s;
        QTest::newRow("stored, other column") << 1 << 7 << u"UA1ABC/P"_s << u"N"_s << date << Kind::Open
                                              << true << u"UA1ABC-P_201003070905.jpg"_s;
        // The mark column selects its row but opens nothing, even though the card's file exists.
        QTest::newRow("mark column") << 3 << 1 << u"UA1ABC/P"_s << u"N"_s << date << Kind::Nothing << true
                                     << QString();
        // The file exists in this row and the next one too, so the mark alone decides: a card
        // opens only at "N".
        QTest::newRow("still marked")
            << 3 << 0 << u"UA1ABC/P"_s << u"Y"_s << date << Kind::Nothing << true << QString();
        QTest::newRow("failed") << 3 << 0 << u"UA1ABC/P"_s << u"?"_s << date << Kind::Nothing << true
                                << QString();
        // Row 0 holds the titles. It is neither opened nor selected, and the same goes for a blank
        // row further down.
        QTest::newRow("header row") << 0 << 0 << u"Позывной"_s << u"*"_s << u"Дата и время"_s << Kind::Nothing
                                    << false << QString();
        QTest::newRow("empty row") << 1 << 0 << QString() << QString() << QString() << Kind::Nothing << false
                                   << QString();
        // Selected, but answered with a message. The three blanks between date and time shrink to
        // one in the text shown.
        QTest::newRow("no file") << 2 << 0 << u"DL2XYZ"_s << u"N"_s << date << Kind::Missing << true
                                 << u"DL2XYZ (07.03.2010 09:05)"_s;
    }
    void viewer_clickRule()
    {
        QFETCH(int, rowIndex);
        QFETCH(int, column);
        QFETCH(QString, call);
        QFETCH(QString, mark);
        QFETCH(QString, date);
        QFETCH(Kind, kind);
        QFETCH(bool, select);
        QFETCH(QString, file);
        QTemporaryDir folder;
        // The only card in the folder, so every row with another call finds no file.
        QVERIFY(testsupport::writeAll(folder.filePath(u"UA1ABC-P_201003070905.jpg"_s), "jpeg"));

        const ShowCardAction a = showCardAction(rowIndex, column, call, mark, date, folder.path());
        // The path, caption and message are compared only for the kind of action that uses them.
        QCOMPARE(a.kind, kind);
        QCOMPARE(a.selectRow, select);
        if (kind == Kind::Open) {
            QCOMPARE(a.path, folder.path() + QDir::separator() + file);
            QCOMPARE(a.caption, u"UA1ABC/P (07.03.2010 09:05)"_s);
        }
        if (kind == Kind::Missing)
            QCOMPARE(a.message, u"Изображение карточки отсутствует:\r\n"_s + file);
    }

    // A card that cannot be read gets its message in Russian, naming the file, and no empty
    // viewer opens after it (nor the previous card under the new caption).
    void viewer_unreadableCardIsReportedAndNotOpened_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no picture") << QByteArray("this is no picture") << u"это не JPEG-изображение"_s;
        QTest::newRow("empty") << QByteArray() << u"изображение пустое"_s;
        // A header that claims 30000 x 30000: more than the viewer decodes.
        QImage small(16, 16, QImage::Format_RGB32);
        small.fill(Qt::green);
        QByteArray huge;
        {
            // The inner block ends the buffer's life before the bytes are patched.
            QBuffer buffer(&huge);
            buffer.open(QIODevice::WriteOnly);
            small.save(&buffer, "JPG");
        }
        // FF C0 starts the frame header of a baseline JPEG. After the marker come two bytes of
        // length and one of precision, so the height is at offsets 5 and 6 and the width at 7 and
        // 8, high byte first. 30000 is 0x7530 and is written as 0x75, 0x30. The encoder has to
        // produce a baseline file for the marker to be found.
        const qsizetype sof = huge.indexOf(QByteArray::fromHex("ffc0"));
        huge[sof + 5] = char(30000 >> 8);
        huge[sof + 6] = char(30000 & 0xff);
        huge[sof + 7] = char(30000 >> 8);
        huge[sof + 8] = char(30000 & 0xff);
        QTest::newRow("too large") << huge << u"размеры изображения слишком велики: 30000 × 30000"_s;
    }
    void viewer_unreadableCardIsReportedAndNotOpened()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        QTemporaryDir tmp;
        const QString good = tmp.filePath(u"good.jpg"_s);
        QImage img(100, 50, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QVERIFY(img.save(good, "JPG"));
        const QString bad = tmp.filePath(u"bad.jpg"_s);
        QVERIFY(testsupport::writeAll(bad, bytes));

        CardViewer viewer;
        // A good card is shown first, so the viewer holds a picture that could wrongly survive the
        // failed load. The size check proves that it is there.
        viewer.setCardPath(good);
        viewer.show();
        viewer.close();
        QCOMPARE(viewer.picture().size(), QSize(100, 50));

        // Whatever opens is closed again, so a viewer that opens fails here instead of waiting.
        QWidget *opened = nullptr;
        QTimer closer;
        // exec() blocks, so the check has to run from a timer inside its event loop. If the viewer
        // returns without opening, the timer finds nothing to close and "opened" stays null.
        connect(&closer, &QTimer::timeout, [&] {
            if (QWidget *w = QApplication::activeModalWidget()) {
                opened = w;
                w->close();
            }
        });
        closer.start(10);
        viewer.setCardPath(bad);
        // The viewer gives up by itself and reports Rejected, so the caller can tell this from a
        // card that was seen and closed.
        QCOMPARE(viewer.exec(), int(QDialog::Rejected));
        QCOMPARE(opened, nullptr);
        QVERIFY(!viewer.isVisible());
        // One message and no more, with the file named in native form and the reason for this row.
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0].first, MessageKind::Error);
        QCOMPARE(messages[0].second,
            u"Не удается показать карточку \"%1\": %2."_s.arg(QDir::toNativeSeparators(bad), reason));
        QVERIFY(viewer.picture().isNull()); // not the previous card under the new caption
    }

    void viewer_showsTheMiddleOfALargeCardAndClosesOnDoubleClick()
    {
        // 592 x 400: 32 pixels are cut on every side; the cut left strip is red.
        QTemporaryDir tmp;
        QImage img(592, 400, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 32; ++x)
                img.setPixel(x, y, qRgb(255, 0, 0));
        const QString path = tmp.filePath(u"UA1ABC_201003070905.jpg"_s);
        // High quality keeps the red strip from bleeding far into the blue beside it. The colour
        // is still compared with limits, because JPEG does not keep it exactly.
        QVERIFY(img.save(path, "JPG", 95));

        CardViewer viewer;
        viewer.setCardPath(path);
        viewer.show();
        QVERIFY(messages.isEmpty());
        // The picture area of 528 x 336 and a border of 8 pixels on every side.
        QCOMPARE(viewer.size(), QSize(544, 352));
        QWidget *cardView = viewer.childAt(100, 100);
        QVERIFY(cardView);
        QCOMPARE(cardView->geometry(), QRect(8, 8, 528, 336));
        // Pixel 2, 150 of the view is pixel 34, 182 of the card, just past the red strip. A
        // picture drawn from its top left corner, or scaled down to fit, would show red here.
        const QColor edge = cardView->grab().toImage().pixelColor(2, 150);
        QVERIFY2(edge.blue() > 200 && edge.red() < 60, qPrintable(edge.name()));

        // Closing by double click also drops the picture, unlike the plain close() in the test
        // above.
        QTest::mouseDClick(cardView, Qt::LeftButton);
        QVERIFY(!viewer.isVisible());
        QVERIFY(viewer.picture().isNull());
    }

    void viewer_cardFit_data()
    {
        QTest::addColumn<QSize>("card");
        QTest::addColumn<QSize>("area");
        QTest::addColumn<QSize>("shown");
        // At FirstArea the card's own size comes back whether it is smaller or larger than the
        // area. A larger one is cut by the view, not scaled.
        QTest::newRow("first size: as it is") << QSize(528, 336) << CardFit::FirstArea << QSize(528, 336);
        QTest::newRow("first size: a larger card is cut")
            << QSize(592, 400) << CardFit::FirstArea << QSize(592, 400);
        QTest::newRow("first size: a small card stays small")
            << QSize(40, 30) << CardFit::FirstArea << QSize(40, 30);
        // The smaller of the two ratios wins: 792/528 is 1.5 and 600/336 about 1.79, so both sides
        // grow by 1.5 and the card becomes 792 x 504.
        QTest::newRow("larger area: fits its width") << QSize(528, 336) << QSize(792, 600) << QSize(792, 504);
        QTest::newRow("larger area: fits its height")
            << QSize(528, 336) << QSize(1500, 504) << QSize(792, 504);
        // The ratios are about 3.6 and 2.98, but enlarging stops at 2.
        QTest::newRow("never beyond twice") << QSize(528, 336) << QSize(1900, 1000) << QSize(1056, 672);
        QTest::newRow("small card: twice") << QSize(40, 30) << QSize(1000, 800) << QSize(80, 60);
        QTest::newRow("larger card: scaled down") << QSize(2000, 1000) << QSize(600, 400) << QSize(600, 300);
        // The height decides: 600/528 of 336 is 381.8, and the fraction is dropped, not rounded
        // up.
        QTest::newRow("portrait card") << QSize(336, 528) << QSize(800, 600) << QSize(381, 600);
    }
    void viewer_cardFit()
    {
        QFETCH(QSize, card);
        QFETCH(QSize, area);
        QFETCH(QSize, shown);
        QCOMPARE(CardFit::shownSize(card, area), shown);
    }

    // Made larger, the viewer shows a large card whole (its red edges in sight), scaled down,
    // with the button still in the bottom right corner; back at its first size it is the small
    // viewer again.
    void viewer_grownWindowFitsTheCard()
    {
        QTemporaryDir tmp;
        // Red strips 8 pixels wide run down both side edges. At three quarters of the size they
        // are still 6 pixels wide, enough to be sampled without hitting the blurred border.
        QImage img(1200, 800, QImage::Format_RGB32);
        img.fill(Qt::blue);
        for (int y = 0; y < 800; ++y)
            for (int x : { 0, 1, 2, 3, 4, 5, 6, 7, 1192, 1193, 1194, 1195, 1196, 1197, 1198, 1199 })
                img.setPixel(x, y, qRgb(255, 0, 0));
        const QString path = tmp.filePath(u"UA1ABC_201003070905.jpg"_s);
        QVERIFY(img.save(path, "JPG", 95));

        CardViewer viewer;
        viewer.setCardPath(path);
        viewer.show();
        QCOMPARE(viewer.size(), QSize(544, 352));
        QCOMPARE(viewer.pictureSize(), QSize(1200, 800)); // cut to its middle
        // The border takes 16 pixels each way. 1200 x 800 then fits 900 x 600 exactly at a factor
        // of 0.75.
        viewer.resize(916, 616); // an area of 900 x 600
        QWidget *cardView = viewer.childAt(450, 300);
        QVERIFY(cardView);
        QCOMPARE(cardView->geometry(), QRect(8, 8, 900, 600));
        QCOMPARE(viewer.pictureSize(), QSize(900, 600));
        const QImage shown = cardView->grab().toImage();
        // One pixel in from either side. Both must be red, which holds only if the whole width of
        // the card is in view.
        for (int x : { 1, 898 }) {
            const QColor edge = shown.pixelColor(x, 300);
            QVERIFY2(edge.red() > 180 && edge.blue() < 90, qPrintable(edge.name()));
        }
        auto *close = viewer.findChild<QPushButton *>();
        QVERIFY(close);
        // The button is 85 x 25 and keeps 4 pixels from the right and bottom edges, hence 89 and
        // 29. At the first size the same rule gives 455 and 323.
        QCOMPARE(close->geometry(), QRect(916 - 89, 616 - 29, 85, 25));

        viewer.resize(544, 352);
        QCOMPARE(viewer.pictureSize(), QSize(1200, 800));
        QCOMPARE(close->geometry(), QRect(455, 323, 85, 25));
        viewer.close();
    }

    // <-/-> and Page Up/Page Down ask for the neighbouring card; the caption follows, and at
    // either end the card stays.
    void viewer_keysStepThroughTheCards()
    {
        QTemporaryDir tmp;
        QStringList paths;
        for (int k = 0; k < 3; ++k) {
            // The widths 40, 50 and 60 tell the three cards apart, so the picture can be
            // identified without looking at its pixels.
            QImage img(40 + 10 * k, 30, QImage::Format_RGB32);
            img.fill(Qt::green);
            paths << tmp.filePath(u"card%1.jpg"_s.arg(k));
            QVERIFY(img.save(paths.last(), "JPG"));
        }
        int at = 1;
        CardViewer viewer;
        viewer.setCardPath(paths[at]);
        viewer.setWindowTitle(u"card 1"_s);
        // The viewer knows only the direction; the caller keeps the position. An empty answer
        // means there is no neighbour, and the viewer then stays on its card.
        viewer.setStepper([&](int delta) -> std::optional<CardViewer::Card> {
            if (at + delta < 0 || at + delta >= paths.size())
                return std::nullopt;
            at += delta;
            return CardViewer::Card { paths[at], u"card %1"_s.arg(at) };
        });
        QStringList seen, heard, pictureNames;
        // exec() does not return until the viewer closes, so the key presses are queued first and
        // run inside its event loop.
        QTimer::singleShot(0, &viewer, [&] {
            if (!QTest::qWaitForWindowActive(&viewer))
                return;
            // Each key with the position expected after it, starting from 1. The second and the
            // last press run into an end and change nothing.
            const std::pair<Qt::Key, int> keys[] = { { Qt::Key_Right, 2 }, { Qt::Key_PageDown, 2 },
                { Qt::Key_Left, 1 }, { Qt::Key_PageUp, 0 }, { Qt::Key_Left, 0 } };
            QWidget *picture = viewer.findChild<QWidget *>(u"cardPicture"_s);
            // Records the window title each time the viewer itself announces a changed name.
            // Events from other objects are passed over.
            Accessibility::setListener([&](QAccessibleEvent &event) {
                if (event.type() == QAccessible::NameChanged && event.object() == &viewer)
                    heard << viewer.windowTitle();
            });
            for (const auto &[key, expected] : keys) {
                QTest::keyClick(&viewer, key);
                // Title, picture width and a 1 for the right position go into one string, so
                // caption, picture and position are checked together after each key.
                seen << u"%1 %2 %3"_s.arg(viewer.windowTitle())
                            .arg(viewer.picture().width())
                            .arg(at == expected);
                // The picture reads as the card it shows.
                QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(picture);
                pictureNames << u"%1 %2"_s.arg(int(iface->role())).arg(iface->text(QAccessible::Name));
            }
            // The listener refers to local variables of this test, so it is removed before they go
            // out of scope.
            Accessibility::setListener({});
            QTest::keyClick(&viewer, Qt::Key_Return); // closes, as before
        });
        QCOMPARE(viewer.exec(), int(QDialog::Accepted));
        QCOMPARE(seen,
            (QStringList {
                u"card 2 60 1"_s, u"card 2 60 1"_s, u"card 1 50 1"_s, u"card 0 40 1"_s, u"card 0 40 1"_s }));
        const QString graphic = QString::number(int(QAccessible::Graphic));
        QCOMPARE(pictureNames,
            (QStringList { graphic + u" card 2"_s, graphic + u" card 2"_s, graphic + u" card 1"_s,
                graphic + u" card 0"_s, graphic + u" card 0"_s }));
        // Five keys but only three announcements: a press at either end must not make a screen
        // reader repeat the caption.
        QCOMPARE(heard, (QStringList { u"card 2"_s, u"card 1"_s, u"card 0"_s })); // a step that moved
        QVERIFY(messages.isEmpty());
    }

    // ---- About window ----

    void about_mailLink_data()
    {
        QTest::addColumn<QString>("exe");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<QString>("link");
        // Blanks, Cyrillic letters and ">>" stay readable in the link. Only the line breaks that
        // the link adds itself appear as %0D%0A.
        QTest::newRow("regular user, blanks and cyrillic")
            << u"/home/Иван Петров/Мои программы/quorvane"_s << false
            << u"mailto:author@example.org?subject=Quorvane 1.0&body=>> /home/Иван Петров/Мои "
               u"программы/quorvane"
               " (1.0.0, 07.03.2010, 09:05),%0D%0A>> Debian GNU/Linux 12 (6.1.0), as regular user%0D%0A%0D%0A"_s;
        QTest::newRow("administrator")
            << u"/opt/q/quorvane"_s << true
            << u"mailto:author@example.org?subject=Quorvane 1.0&body=>> /opt/q/quorvane"
               " (1.0.0, 07.03.2010, 09:05),%0D%0A>> Debian GNU/Linux 12 (6.1.0), as Administrator%0D%0A%0D%0A"_s;
        // "&" and "#" would end the body or start a fragment: only these (and "%") are escaped.
        QTest::newRow("link syntax in the path")
            << u"/C# & 100%/quorvane"_s << false
            << u"mailto:author@example.org?subject=Quorvane 1.0&body=>> /C%23 %26 100%25/quorvane"
               " (1.0.0, 07.03.2010, 09:05),%0D%0A>> Debian GNU/Linux 12 (6.1.0), as regular user%0D%0A%0D%0A"_s;
    }
    void about_mailLink()
    {
        QFETCH(QString, exe);
        QFETCH(bool, admin);
        QFETCH(QString, link);
        // The values are passed in rather than read from the system, so the text is the same on
        // every machine. The short version goes into the subject, the longer one into the body.
        MailLinkValues v { u"author@example.org"_s, u"Quorvane"_s, u"1.0"_s, exe, u"1.0.0"_s,
            u"07.03.2010, 09:05"_s, u"Debian GNU/Linux 12 (6.1.0)"_s, admin };
        QCOMPARE(mailLinkText(v), link);
    }

    void about_showsVersionAndOpensTheLinkOnDoubleClick()
    {
        AboutWindow about;
        QStringList opened;
        // Set before any click, so the link lands in a list and no mail program starts.
        about.setLinkOpener([&](const QString &text) { opened << text; });
        about.show();
        QCOMPARE(about.windowTitle(), u"О программе..."_s);
        QCOMPARE(about.size(), QSize(504, 152)); // the designed 504 x 120 and the licence's line
        QVERIFY(about.findChild<QLabel *>(u"versionLabel"_s)->text().startsWith(u"Release "_s));
        auto *mailPicture = about.findChild<QLabel *>(u"mailPicture"_s);
        QVERIFY(mailPicture->toolTip().isEmpty()); // hints off
        QTest::mouseDClick(mailPicture, Qt::LeftButton);
        QCOMPARE(opened.size(), 1);
        // Built afresh from the running program's values, so the window and the function must
        // agree without any fixed text here.
        QCOMPARE(opened[0], mailLinkText(currentMailLinkValues()));
        QVERIFY(opened[0].startsWith(u"mailto:"_s));
    }

    // The licence's line names the files a download carries (or the package's copyright file)
    // and links each one; a file that is not there is not named.
    void about_namesTheLicenceFiles_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QStringList>("files"); // made in the program's folder
        QTest::addColumn<bool>("packageCopyright");
        QTest::addColumn<QString>("text"); // "<copyright>": the package's file
        QTest::addColumn<QStringList>("linked");
        const QString both = u"Лицензия: GNU GPL 3 или более поздняя (LICENSE.txt). Лицензии библиотек в "
                             u"поставке: THIRD-PARTY-NOTICES.txt."_s;
        QTest::newRow("Windows download")
            << u"Quorvane"_s << QStringList { u"LICENSE.txt"_s, u"THIRD-PARTY-NOTICES.txt"_s } << false
            << both << QStringList { u"LICENSE.txt"_s, u"THIRD-PARTY-NOTICES.txt"_s };
        QTest::newRow("link syntax in the folder's name")
            << u"A & B #1 100% (копия)"_s << QStringList { u"LICENSE.txt"_s, u"THIRD-PARTY-NOTICES.txt"_s }
            << true << both << QStringList { u"LICENSE.txt"_s, u"THIRD-PARTY-NOTICES.txt"_s };
        QTest::newRow("Debian package")
            << u"bin"_s << QStringList {} << true << u"Лицензия: GNU GPL 3 или более поздняя (<copyright>)."_s
            << QStringList { u"<copyright>"_s };
        QTest::newRow("nothing beside it") << u"bin"_s << QStringList {} << false
                                           << u"Лицензия: GNU GPL 3 или более поздняя."_s << QStringList {};
        // The two parts of the sentence are independent: without LICENSE.txt its brackets go,
        // while the notices are still named.
        QTest::newRow("notices only")
            << u"bin"_s << QStringList { u"THIRD-PARTY-NOTICES.txt"_s } << false
            << u"Лицензия: GNU GPL 3 или более поздняя. Лицензии библиотек в поставке: THIRD-PARTY-NOTICES.txt."_s
            << QStringList { u"THIRD-PARTY-NOTICES.txt"_s };
    }
    void about_namesTheLicenceFiles()
    {
        QFETCH(QString, folderName);
        QFETCH(QStringList, files);
        QFETCH(bool, packageCopyright);
        QFETCH(QString, text);
        QFETCH(QStringList, linked);
        QTemporaryDir dir;
        const QString folder = dir.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        for (const QString &f : files)
            QVERIFY(testsupport::writeAll(folder + u'/' + f, "text"));
        const QString copyright = dir.filePath(u"doc/copyright"_s);
        // The folder is made in every row, so only the presence of the file itself differs.
        QVERIFY(QDir().mkpath(dir.filePath(u"doc"_s)));
        if (packageCopyright)
            QVERIFY(testsupport::writeAll(copyright, "text"));

        AboutWindow about;
        about.setLicenseFiles(folder, copyright);
        QStringList opened;
        about.setLinkOpener([&](const QString &link) { opened << link; });
        about.show();
        auto *label = about.findChild<QLabel *>(u"licenseLabel"_s);
        QVERIFY(label->isVisible());
        // Compares the text as a reader sees it, without markup. The placeholder is filled in here
        // because the temporary path is known only at run time.
        QCOMPARE(QTextDocumentFragment::fromHtml(label->text()).toPlainText(),
            QString(text).replace(u"<copyright>"_s, QDir::toNativeSeparators(copyright)));
        // Every link leads to its file, whatever the folder's name holds.
        static const QRegularExpression href(u"href=\"([^\"]*)\""_s);
        QStringList targets;
        for (auto m = href.globalMatch(label->text()); m.hasNext();) {
            // The captured address is still written as HTML, for example with "&amp;" for "&".
            // Reading it as a fragment gives the address that a click would deliver.
            const QString link = QTextDocumentFragment::fromHtml(m.next().captured(1)).toPlainText();
            // Sends the label's own signal, so the path from a click to the opener is tested
            // without having to find the link's place on screen.
            Q_EMIT label->linkActivated(link);
            // toLocalFile() also undoes the percent escapes, so "#" and "%" in the folder's name
            // must come back unchanged.
            targets << QUrl(link).toLocalFile();
        }
        QStringList expected;
        for (const QString &f : linked)
            expected << (f == u"<copyright>" ? copyright : folder + u'/' + f);
        QCOMPARE(targets, expected);
        QCOMPARE(opened.size(), linked.size());
    }

    // The mail link is a link for the keyboard too: Tab reaches it from "Закрыть", Enter and
    // Space open it; a screen reader hears its role and name.
    void about_mailLinkByKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }
    void about_mailLinkByKeyboard()
    {
        QFETCH(int, key);
        AboutWindow about;
        QStringList opened;
        about.setLinkOpener([&](const QString &text) { opened << text; });
        about.show();
        QVERIFY(QTest::qWaitForWindowActive(&about));
        auto *mailPicture = about.findChild<QLabel *>(u"mailPicture"_s);
        // The focus starts on a button, and one Tab from there must reach the mail picture.
        QWidget *start = QApplication::focusWidget();
        QVERIFY(qobject_cast<QPushButton *>(start));
        QTest::keyClick(start, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), mailPicture);
        QAccessibleInterface *link = QAccessible::queryAccessibleInterface(mailPicture);
        QCOMPARE(link->role(), QAccessible::Link);
        QCOMPARE(link->text(QAccessible::Name), u"Написать письмо автору"_s);
        QVERIFY(link->state().focusable);
        QTest::keyClick(mailPicture, Qt::Key(key));
        QCOMPARE(opened, QStringList { mailLinkText(currentMailLinkValues()) });
        // Enter is spent on the link and must not press a button that closes the window.
        QVERIFY(about.isVisible());
    }

    // ---- description window ----

    // "Закрыть" is reached by Tab and pressed by Space; Shift+Tab returns to the text.
    void doc_closeButtonByTab()
    {
        QWidget main;
        main.resize(800, 600);
        // The window is a child of main but lives on the stack. Declared after main, it is
        // destroyed first and detaches itself, so main does not delete it a second time.
        DescriptionWindow doc(&main);
        auto *closeButton = doc.findChild<QPushButton *>(u"closeButton"_s);
        auto *textBrowser = doc.findChild<QTextBrowser *>(u"textBrowser"_s);
        doc.show();
        QVERIFY(QTest::qWaitForWindowActive(&doc));
        QCOMPARE(QApplication::focusWidget(), textBrowser);
        // The button is hidden at first but still has to be reachable by Tab, which shows it and
        // gives it the focus.
        QVERIFY(!closeButton->isVisible());
        QTest::keyClick(textBrowser, Qt::Key_Tab);
        QVERIFY(closeButton->isVisible());
        QCOMPARE(QApplication::focusWidget(), closeButton);
        QTest::keyClick(closeButton, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), textBrowser);
        // Going back can arrive as Tab with Shift or as the separate Backtab key, so both are
        // tried. With only two stops, going back from the text leads to the button.
        QTest::keyClick(textBrowser, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), closeButton);
        QTest::keyClick(closeButton, Qt::Key_Space);
        QVERIFY(!doc.isVisible());
    }

    void doc_isLoadedReadOnlyAndSizedFromTheMainWindow()
    {
        QWidget main;
        main.resize(800, 600);
        DescriptionWindow doc(&main);
        auto *textBrowser = doc.findChild<QTextBrowser *>(u"textBrowser"_s);
        QVERIFY(textBrowser->toPlainText().contains(u"Назначение программы"_s));
        QVERIFY(textBrowser->isReadOnly());
        // The text must be free of keyboard selection as well as editing.
        QVERIFY(!(textBrowser->textInteractionFlags() & (Qt::TextEditable | Qt::TextSelectableByKeyboard)));
        const QString text = textBrowser->toPlainText();
        doc.show();
        QCOMPARE(doc.size(), QSize(786, 550));
        QVERIFY(doc.windowTitle().startsWith(u"Описание Quorvane "_s));
        // Neither a letter nor Escape may change the text or close the window. Only the double
        // click that follows does.
        QTest::keyClick(textBrowser, Qt::Key_A);
        QTest::keyClick(&doc, Qt::Key_Escape); // has no effect
        QVERIFY(doc.isVisible());
        QCOMPARE(textBrowser->toPlainText(), text);
        // Mouse events for a scroll area arrive at its viewport, so the click is sent there and
        // not to the browser.
        QTest::mouseDClick(textBrowser->viewport(), Qt::LeftButton);
        QVERIFY(!doc.isVisible());
    }

    // The document keeps up with the program: what it can do now is named, with the keys and
    // options that reach it; what stopped being true is gone; the program's own orthography.
    void doc_describesTheProgramAsItIs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::newRow("Debian package") << u"/usr/bin/quorvane"_s << true;
        QTest::newRow("portable copy") << u"Переносимая копия"_s << true;
        QTest::newRow("--help") << u"--help"_s << true;
        QTest::newRow("--version") << u"--version"_s << true;
        QTest::newRow("--update-all") << u"--update-all"_s << true;
        QTest::newRow("everything new at once") << u"\"Получить новое для всех\" (Shift+Alt+N)"_s << true;
        QTest::newRow("gallery") << u"\"Галерея карточек\" (Ctrl+G)"_s << true;
        QTest::newRow("no installation needed") << u"Установка не требуется"_s << false;
        QTest::newRow("no command-line parameters") << u"не принимает параметров"_s << false;
        // A brace in the text would mean that a placeholder was not replaced by its value.
        QTest::newRow("no placeholder left") << u"{"_s << false;
        QTest::newRow("yo") << u"ё"_s << false;
        QTest::newRow("angle quotes") << u"«"_s << false;
    }
    void doc_describesTheProgramAsItIs()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        QWidget main;
        DescriptionWindow doc(&main);
        // The text is complete once the window is constructed, so it is not shown here.
        const QString plain = doc.findChild<QTextBrowser *>(u"textBrowser"_s)->toPlainText();
        QVERIFY2(plain.contains(text) == present, qPrintable(text));
    }

    void doc_closeButtonOnlyWhileTheMouseIsOver()
    {
        QWidget main;
        main.resize(800, 600);
        DescriptionWindow doc(&main);
        auto *buttonPanel = doc.findChild<QWidget *>(u"buttonPanel"_s);
        auto *closeButton = doc.findChild<QPushButton *>(u"closeButton"_s);
        auto *textBrowser = doc.findChild<QTextBrowser *>(u"textBrowser"_s);
        // The first round closes the window by its button while the panel is in sight; the second
        // shows that it opens again with the panel hidden.
        for (int round = 0; round < 2; ++round) {
            doc.show();
            QVERIFY(!buttonPanel->isVisible());
            QEvent enter(QEvent::Enter);
            // The enter and leave events are made by hand, so the test does not depend on where
            // the real pointer is.
            QApplication::sendEvent(textBrowser, &enter);
            QVERIFY(buttonPanel->isVisible());
            // The bottom of a rectangle in Qt is its last row, so height - 2 leaves one pixel free
            // below the panel, as x = 1 does on its left.
            QCOMPARE(buttonPanel->geometry().bottomLeft(),
                QPoint(1, doc.findChild<QWidget *>(u"textFrame"_s)->height() - 2));
            QEvent leave(QEvent::Leave);
            // Leaving is told to the whole window and not to the text: moving from the text onto
            // the button must not hide the button.
            QApplication::sendEvent(&doc, &leave);
            QVERIFY(!buttonPanel->isVisible());
            QApplication::sendEvent(textBrowser, &enter);
            QVERIFY(closeButton->isVisible());
            if (round == 0) {
                closeButton->click();
                QVERIFY(!doc.isVisible());
            }
        }
    }
};

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestInfo)
#include "tst_info.moc"
