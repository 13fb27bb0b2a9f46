/*
 * Checks how CsvRowReader splits text into rows and cells, including line breaks, quotes and the
 * line number kept for each row. The read test writes the rows back as one compact string, so a
 * single comparison covers cells, numbering and the unclosed quote.
 */
#include "core/utils/import/csv_row_reader.h"

#include <QTest>

class CsvRowReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // rows as "line:cell|cell", joined by " / "; "!N" for an unclosed quote
        QTest::newRow("plain rows, LF") << "a,b\nc,d" << "1:a|b / 2:c|d";
        QTest::newRow("CR alone") << "a,b\rc,d\r" << "1:a|b / 2:c|d";
        QTest::newRow("CRLF is one break") << "a,b\r\nc,d\r\n" << "1:a|b / 2:c|d";
        QTest::newRow("blank rows dropped, lines counted") << "a\n\n , \n\r\nb" << "1:a / 5:b";
        QTest::newRow("cells not trimmed") << " a , b " << "1: a | b ";
        QTest::newRow("quoted comma and breaks") << "\"x,y\",\"1\n2\r\n3\"\nz" << "1:x,y|1\n2\r\n3 / 4:z";
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\",b" << "1:say \"hi\"|b";
        // The quote opens after "ab" and closes before "e", so only the comma between them is kept
        // as text.
        QTest::newRow("quote opens mid-cell") << "ab\"c,d\"e,f" << "1:abc,de|f";
        QTest::newRow("empty quoted cell keeps the row") << "\"\",x" << "1:|x";
        QTest::newRow("trailing comma gives an empty cell") << "a,\n" << "1:a|";
        QTest::newRow("unclosed quote swallows the rest") << "h\nv,\"open\nnext,row\n" << "1:h / 2:v|open\nnext,row\n !2";
        QTest::newRow("empty text") << "" << "";
    }

    void read()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const CsvRows rows = CsvRowReader::read(text);
        QStringList out;
        for (const CsvRow& row : rows.rows)
            out.append(QString::number(row.line) + QLatin1Char(':') + row.cells.join(QLatin1Char('|')));
        QString actual = out.join(QStringLiteral(" / "));
        // The line is optional and set only for an unclosed quote, so the other rows carry no "!"
        // suffix.
        if (rows.unclosedQuoteLine)
            actual += QStringLiteral(" !") + QString::number(*rows.unclosedQuoteLine);
        QCOMPARE(actual, expected);
    }
};

QTEST_GUILESS_MAIN(CsvRowReaderTest)
#include "csv_row_reader_test.moc"
