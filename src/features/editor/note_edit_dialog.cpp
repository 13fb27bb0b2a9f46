/*
 * Edits a note in a modal layer and answers with the text on save, or with none when the dialog is
 * closed otherwise. Cancel, the card's close button and the layer's dismiss handler all run
 * handleCloseAttempt, which asks before a changed text is thrown away. Each text change runs
 * refresh, which updates the counter and the clear button. Where a paste lands depends on
 * _hadCursor: the constructor resets it as its last step, and later focus or caret movement sets
 * it.
 */
#include "features/editor/note_edit_dialog.h"

#include "core/localization/app_localizations.h"
#include "widgets/adaptive_modal_sheet.h"
#include "widgets/app_button.h"
#include "widgets/app_fonts.h"
#include "widgets/dialog_card.h"
#include "widgets/discard_changes_question.h"
#include "widgets/form_field_box.h"
#include "widgets/overlay_host.h"
#include "widgets/retranslate_hook.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<QString>> NoteEditDialog::show(QWidget* context, QString text)
{
    OverlayHost* host = OverlayHost::rootOf(context);
    if (!host)
        co_return std::nullopt;
    auto* dialog = new NoteEditDialog(std::move(text));
    OverlayLayerOptions options;
    options.objectName = QStringLiteral("note_edit_dialog_layer");
    options.placement = AdaptiveModalSheet::centeredPlacement(maxWidth);
    OverlayLayer* layer = host->push(dialog, std::move(options));
    // Escape and the scrim ask first when the text changed.
    QPointer<NoteEditDialog> guarded(dialog);
    // The handler belongs to the layer and not to the dialog, so it holds a guarded pointer that
    // turns null once the dialog is destroyed.
    layer->setDismissHandler([guarded](OverlayDismissReason) {
        if (guarded)
            guarded->handleCloseAttempt();
    });
    // Done after the push, when the dialog is part of the overlay. The focus-in event this causes
    // reaches eventFilter, which marks the caret as usable for a paste.
    dialog->_editor->setFocus(Qt::OtherFocusReason);
    // The coroutine keeps its own share of the completion, so the object it awaits stays alive
    // even if the layer goes first.
    std::shared_ptr<OverlayCompletion> completion = layer->completion();
    std::any value = co_await *completion;
    co_return OverlayCompletion::cast<QString>(std::move(value));
}

NoteEditDialog::NoteEditDialog(QString initialText, QWidget* parent)
    : QWidget(parent), _initialText(std::move(initialText)), _card(new DialogCard), _editor(new QPlainTextEdit),
      _counter(new QLabel), _paste(new AppButton(AppButton::Variant::Link)),
      _clear(new AppButton(AppButton::Variant::Link)), _cancel(new AppButton(AppButton::Variant::Text)),
      _save(new AppButton(AppButton::Variant::Primary))
{
    setObjectName(QStringLiteral("note_edit_dialog"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_card);
    _card->setHeaderIcon(AppIcon::Notes);
    _card->setClosable(true);
    _card->setBorderVisible(true);
    _card->closeButton()->setObjectName(QStringLiteral("note_dialog_close_button"));

    _editor->setObjectName(QStringLiteral("note_dialog_editor"));
    _editor->setPlainText(_initialText);
    // Tab moves on to the next control, so a tab character cannot be typed into the note.
    _editor->setTabChangesFocus(true);
    _editor->setFont(AppFonts::ui(15));
    _editor->setMinimumHeight(180);
    _editor->setMaximumHeight(320);
    _editor->moveCursor(QTextCursor::End);
    _editor->installEventFilter(this);
    auto* box = new FormFieldBox(_editor);
    box->setObjectName(QStringLiteral("note_dialog_box"));
    _card->body()->addWidget(box);

    auto* row = new QHBoxLayout;
    _counter->setObjectName(QStringLiteral("note_dialog_counter"));
    row->addWidget(_counter, 1);
    _paste->setObjectName(QStringLiteral("note_dialog_paste_button"));
    _paste->setAppIcon(AppIcon::Paste);
    // With TabFocus a mouse click on this button or on the clear button leaves the focus in the
    // editor, so typing can go on; Tab still reaches both.
    _paste->setFocusPolicy(Qt::TabFocus);
    _clear->setObjectName(QStringLiteral("note_dialog_clear_button"));
    _clear->setAppIcon(AppIcon::Delete);
    _clear->setFocusPolicy(Qt::TabFocus);
    row->addWidget(_paste);
    row->addWidget(_clear);
    _card->body()->addLayout(row);

    _cancel->setObjectName(QStringLiteral("note_dialog_cancel_button"));
    _save->setObjectName(QStringLiteral("note_dialog_save_button"));
    _card->addButton(_cancel, 0);
    _card->addButton(_save, 0);

    // Connected after the initial text and caret are in place, so loading them does not run these
    // slots.
    connect(_editor, &QPlainTextEdit::textChanged, this, &NoteEditDialog::refresh);
    connect(_editor, &QPlainTextEdit::cursorPositionChanged, this, [this] { _hadCursor = true; });
    connect(_paste, &QPushButton::clicked, this, &NoteEditDialog::handlePaste);
    connect(_clear, &QPushButton::clicked, this, &NoteEditDialog::handleClear);
    // Save answers even when the text is unchanged or empty; an empty string is a real answer,
    // unlike none.
    connect(_save, &QPushButton::clicked, this, [this] { OverlayLayer::pop(this, text()); });
    // The returned task is dropped here: a QCoro task starts at once and runs on without its
    // handle.
    connect(_cancel, &QPushButton::clicked, this, [this] { handleCloseAttempt(); });
    connect(_card, &DialogCard::closeClicked, this, [this] { handleCloseAttempt(); });
    RetranslateHook::install(this);
    // Moving the caret to the end above is not the user's cursor.
    _hadCursor = false;
}

QString NoteEditDialog::text() const
{
    return _editor->toPlainText();
}

bool NoteEditDialog::isDirty() const
{
    // Compares with the text the dialog opened with, so an edit that is typed and then taken back
    // counts as no change.
    return text() != _initialText;
}

void NoteEditDialog::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    _card->setTitle(texts.editNotes());
    _card->closeButton()->setToolTip(texts.close());
    _editor->setPlaceholderText(texts.secureNotesHint());
    _paste->setLabel(texts.paste());
    _clear->setLabel(texts.clearNotes());
    _cancel->setLabel(texts.cancel());
    _save->setLabel(texts.save());
    // The counter text is translated as well, so it is built again here.
    refresh();
}

void NoteEditDialog::refresh()
{
    // The size counts UTF-16 units, so a character outside the basic plane, such as many emoji,
    // counts as two.
    const int length = int(text().size());
    _counter->setText(AppLocalizations::of(this).noteCharacterCount(length));
    _clear->setVisible(length > 0);
}

// Works out the text after a paste, and through caret, which must not be null, where the caret
// goes. With "hello", selection (1, 3) and clip "XY" the result is "hXYlo" with the caret at 3.
// Without a selection the clip goes on a new line, "hello", line break, "XY", with the caret at 8.
QString NoteEditDialog::pasted(const QString& current, std::optional<std::pair<int, int>> selection,
                               const QString& clip, int* caret)
{
    QString result;
    if (selection) {
        const int length = int(current.size());
        // Clamps both ends into the text, and the end to no less than the start. A selection of
        // (4, 2) in "hello" becomes (4, 4), a plain insertion.
        const int start = qBound(0, selection->first, length);
        const int end = qBound(start, selection->second, length);
        result = current.left(start) + clip + current.mid(end);
        *caret = start + int(clip.size());
    } else {
        result = current.isEmpty() ? clip : current + QLatin1Char('\n') + clip;
        *caret = int(result.size());
    }
    return result;
}

void NoteEditDialog::handlePaste()
{
    // The text is also empty when the clipboard holds something other than text; the note is then
    // left alone.
    const QString clip = QGuiApplication::clipboard()->text();
    if (clip.isEmpty())
        return;
    std::optional<std::pair<int, int>> selection;
    // If the user has not yet had a caret in the editor, selection stays empty and pasted appends
    // on a new line.
    if (_hadCursor) {
        const QTextCursor cursor = _editor->textCursor();
        selection = std::make_pair(cursor.selectionStart(), cursor.selectionEnd());
    }
    int caret = 0;
    const QString next = pasted(text(), selection, clip, &caret);
    // Replacing the whole text resets the undo history and puts the caret at the start, so the
    // computed position has to be set afterwards.
    _editor->setPlainText(next);
    QTextCursor cursor = _editor->textCursor();
    cursor.setPosition(caret);
    _editor->setTextCursor(cursor);
    _hadCursor = true;
}

bool NoteEditDialog::eventFilter(QObject* watched, QEvent* event)
{
    // A focused editor has a caret where the user left it (at the end at first).
    if (watched == _editor && event->type() == QEvent::FocusIn)
        _hadCursor = true;
    // The event is only observed, so the editor still handles its own focus-in.
    return QWidget::eventFilter(watched, event);
}

void NoteEditDialog::handleClear()
{
    // Empties only the editor. The initial text is kept for isDirty, so closing after a non-empty
    // note was cleared asks first, and the empty text is answered only through save.
    _editor->clear();
}

QCoro::Task<void> NoteEditDialog::handleCloseAttempt()
{
    const AppLocalizations texts = AppLocalizations::of(this);
    // Whether the text changed is read once, as the attempt starts.
    auto task = DiscardChangesQuestion::closeOrConfirm(this, isDirty(), QStringLiteral("discard_notes_dialog"),
                                                       texts.discardNotesChangesTitle(), texts.discardNotesChangesMsg(),
                                                       QStringLiteral("btn_discard_note_changes"));
    // Nothing follows the wait, because the dialog may be closed by the time it ends.
    co_await std::move(task);
}
