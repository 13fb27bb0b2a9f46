/*
 * Checks the text shown for a failure held in a std::exception_ptr, a form that lets one table
 * carry app exceptions, standard ones and thrown values of other types. Messages of the app's own
 * exceptions come through unchanged, while a std::runtime_error loses one leading marker.
 */
#include "core/api/api_exception.h"
#include "core/utils/error_text.h"
#include "core/utils/format_exception.h"

#include <QTest>
#include <stdexcept>

// Lets QTest::addColumn and QFETCH carry the pointer through QVariant.
Q_DECLARE_METATYPE(std::exception_ptr)

class ErrorTextTest : public QObject
{
    Q_OBJECT

private slots:
    void textOfEachKindOfFailure_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("text");
        QTest::newRow("server message as is")
            << std::make_exception_ptr(ApiException(QStringLiteral("Exception: 主密码错误"), 403))
            << QStringLiteral("Exception: 主密码错误");
        QTest::newRow("format message")
            << std::make_exception_ptr(FormatException(QStringLiteral("字段类型错误"))) << QStringLiteral("字段类型错误");
        // Stripping must not loop: the second marker belongs to the message and stays.
        QTest::newRow("leading marker dropped once")
            << std::make_exception_ptr(std::runtime_error("Exception: Exception: disk full"))
            << QStringLiteral("Exception: disk full");
        QTest::newRow("api marker dropped")
            << std::make_exception_ptr(std::runtime_error("ApiException: timeout")) << QStringLiteral("timeout");
        QTest::newRow("marker inside kept")
            << std::make_exception_ptr(std::runtime_error("open failed: Exception: x"))
            << QStringLiteral("open failed: Exception: x");
        QTest::newRow("utf-8 text") << std::make_exception_ptr(std::runtime_error("保存失败"))
                                    << QStringLiteral("保存失败");
        // A thrown int has no what(), so a fixed text takes its place.
        QTest::newRow("not an exception") << std::make_exception_ptr(42) << QStringLiteral("Unknown error");
        // Rethrowing a null exception_ptr is undefined, so this case has to be caught before any
        // rethrow.
        QTest::newRow("nothing") << std::exception_ptr() << QStringLiteral("Unknown error");
    }
    void textOfEachKindOfFailure()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, text);
        QCOMPARE(ErrorText::of(failure), text);
    }
};

QTEST_GUILESS_MAIN(ErrorTextTest)
#include "error_text_test.moc"
