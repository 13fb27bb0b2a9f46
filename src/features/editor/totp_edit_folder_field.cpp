#include "features/editor/totp_edit_folder_field.h"

#include "core/localization/app_localizations.h"
#include "features/editor/folder_select_dialog.h"
#include "features/editor/folder_suggestion_panel.h"
#include "widgets/app_fonts.h"
#include "widgets/folder_name_validator.h"
#include "widgets/form_field_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

TotpEditFolderField::TotpEditFolderField(QStringList existingFolders, QWidget* editor, QScrollArea* body)
    : _existingFolders(std::move(existingFolders)), _editor(editor), _edit(new QLineEdit)
{
    _edit->setObjectName(QStringLiteral("input_folder"));
    _edit->setFont(AppFonts::ui(15.5));
    // Typed text loses what a folder name may not hold; a picked name is set as it is.
    _edit->setValidator(new FolderNameValidator(_edit));
    _box = new FormFieldBox(_edit);
    _box->setPrefixIcon(AppIcon::Folder);
    if (_existingFolders.isEmpty())
        return;
    _dropDown = FormFieldBox::iconButton(AppIcon::ArrowDropDown, QString());
    _dropDown->setObjectName(QStringLiteral("btn_folder_dropdown"));
    _box->addSuffix(_dropDown);
    _panel = new FolderSuggestionPanel(_box, editor);
    connect(_dropDown, &QToolButton::clicked, this, [this] {
        const bool open = !_panel->isOpen();
        setOpen(open);
        // The list answers the field's keys: the field has them while it is open.
        if (open)
            _edit->setFocus(Qt::OtherFocusReason);
    });
    connect(_edit, &QLineEdit::textChanged, this, &TotpEditFolderField::refresh);
    connect(_edit, &QLineEdit::textEdited, this, [this] {
        if (!_panel->isOpen())
            setOpen(true);
    });
    connect(_panel, &FolderSuggestionPanel::folderPicked, this, &TotpEditFolderField::pick);
    connect(_panel, &FolderSuggestionPanel::moreRequested, this, [this] {
        setOpen(false);
        showAllFolders();
    });
    connect(qApp, &QApplication::focusChanged, this, &TotpEditFolderField::onFocusChanged);
    // The list follows the field when the body scrolls; a press elsewhere closes it.
    connect(body->verticalScrollBar(), &QScrollBar::valueChanged, _panel, &FolderSuggestionPanel::reposition);
    qApp->installEventFilter(this);
}

void TotpEditFolderField::retranslate()
{
    const AppLocalizations texts = AppLocalizations::of(_box);
    _box->setLabel(texts.folder());
    _edit->setPlaceholderText(texts.folderHint());
    if (_dropDown)
        _dropDown->setToolTip(texts.selectFolder());
    if (_panel)
        _panel->retranslate();
}

void TotpEditFolderField::reposition()
{
    if (_panel && _panel->isVisible())
        _panel->reposition();
}

void TotpEditFolderField::close()
{
    if (_panel)
        _panel->setOpen(false);
}

void TotpEditFolderField::refresh()
{
    if (_panel)
        _panel->setSuggestions(FolderSuggestions::of(_existingFolders, _edit->text()));
}

void TotpEditFolderField::setOpen(bool open)
{
    if (!_panel)
        return;
    if (open)
        refresh();
    _panel->setOpen(open);
}

void TotpEditFolderField::pick(const QString& name)
{
    // A picked name is taken as it is; the save's rule judges it.
    _edit->setText(name);
    _edit->setCursorPosition(int(name.size()));
    setOpen(false);
}

void TotpEditFolderField::onFocusChanged(QWidget* old, QWidget* now)
{
    // Open while the focus is in the field or on its drop-down button, never over a control
    // further down that has the focus.
    const auto inBox = [this](const QWidget* w) { return w && (w == _edit || w == _dropDown); };
    if (now == _edit && !_panel->isOpen())
        setOpen(true);
    else if (inBox(old) && !inBox(now) && _panel->isOpen())
        setOpen(false);
    // A row is marked only while the field's arrows walk the list: Tab to the button or
    // Shift+Tab back to the field leaves none that Enter would pick.
    if (inBox(old) && inBox(now) && old != now)
        _panel->clearCurrentRow();
}

bool TotpEditFolderField::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == _edit || watched == _dropDown)
        && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == _edit && !_panel->isOpen())
            setOpen(true);
        if (_panel->isOpen() && watched->isWidgetType()) {
            auto* target = static_cast<QWidget*>(watched);
            if (!(target == _panel || _panel->isAncestorOf(target) || target == _box || _box->isAncestorOf(target)))
                setOpen(false);
        }
    }
    return QObject::eventFilter(watched, event);
}

bool TotpEditFolderField::handleKey(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plain)
        return false;
    // Escape closes the list and leaves the form open.
    if (event->key() == Qt::Key_Escape) {
        if (!_panel->isVisible())
            return false;
        setOpen(false);
        return true;
    }
    // Down from the field (or its button) enters the list, opened when it was closed.
    if (event->key() == Qt::Key_Down) {
        if (!_edit->hasFocus())
            _edit->setFocus(Qt::TabFocusReason);
        if (!_panel->isOpen())
            setOpen(true);
    }
    return _panel->handleKey(event);
}

QCoro::Task<void> TotpEditFolderField::showAllFolders()
{
    QPointer<TotpEditFolderField> self(this);
    auto task = FolderSelectDialog::show(_editor, _existingFolders);
    const std::optional<QString> name = co_await std::move(task);
    if (!self || !name)
        co_return;
    // As a row of the list picks: the name is set and the list, opened again as the keys came
    // back to the field, closes.
    pick(*name);
}
