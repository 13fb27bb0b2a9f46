#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>
#include <optional>

class AppButton;
class DialogCard;
class QLabel;
class QPlainTextEdit;

// The larger editor of a record's notes, with paste, clear and a length counter. Save hands
// back the whole text as typed; the close button, Cancel, Escape and the scrim go through the
// close guard, which asks before dropping changed text.
class NoteEditDialog : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 540;

    static QCoro::Task<std::optional<QString>> show(QWidget* context, QString text);

    explicit NoteEditDialog(QString initialText, QWidget* parent = nullptr);

    QString text() const;
    bool isDirty() const;
    // The text the paste action makes of `current` (cursor or selection from `start` to `end`,
    // none when the editor never had a cursor) and the clipboard text; the caret goes to
    // `caret`.
    static QString pasted(const QString& current, std::optional<std::pair<int, int>> selection, const QString& clip,
                          int* caret);

    void retranslate();

    // Asks when dirty; closes with no result when the answer allows it.
    QCoro::Task<void> handleCloseAttempt();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handlePaste();
    void handleClear();
    void refresh();

    QString _initialText;
    bool _hadCursor = false;
    DialogCard* _card;
    QPlainTextEdit* _editor;
    QLabel* _counter;
    AppButton* _paste;
    AppButton* _clear;
    AppButton* _cancel;
    AppButton* _save;
};
