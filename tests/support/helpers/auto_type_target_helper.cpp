// A window that receives typed text, as another program would: a text field that keeps Tab
// as a character. It prints "WINDOW <id>" once shown, then "TEXT <base64 of the UTF-8 text>"
// on every change, one line each.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QPlainTextEdit field;
    field.setObjectName(QStringLiteral("auto_type_target"));
    field.setTabChangesFocus(false);
    field.setWindowTitle(QStringLiteral("auto-type target"));
    field.resize(320, 120);
    QObject::connect(&field, &QPlainTextEdit::textChanged, [&field] {
        std::printf("TEXT %s\n", field.toPlainText().toUtf8().toBase64().constData());
        std::fflush(stdout);
    });
    field.show();
    QTimer::singleShot(0, [&field] {
        field.setFocus();
        std::printf("WINDOW %llu\n", static_cast<unsigned long long>(field.winId()));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
