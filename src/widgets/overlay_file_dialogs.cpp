#include "widgets/overlay_file_dialogs.h"

#include "core/localization/app_localizations.h"
#include "widgets/app_toast.h"
#include "widgets/dialog_card.h"
#include "widgets/overlay_host.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <optional>

namespace {

// Qt's dialog answers a typed file that is not there with a message window of its own, which
// would stand above the app lock; here the warning is a toast in the window.
class InWindowFileDialog : public QFileDialog
{
public:
    void accept() override
    {
        const QStringList files = selectedFiles();
        // A "$VARIABLE" path is left to the dialog, which expands it.
        if (fileMode() == QFileDialog::ExistingFile && !files.isEmpty() && !files.first().contains(QLatin1Char('$'))
            && !QFileInfo::exists(files.first())) {
            const QString name = QFileInfo(files.first()).fileName();
            AppToast::showWarning(this, AppLocalizations::of(this).fileNotFound(name));
            return;
        }
        QFileDialog::accept();
    }
};

// The card the dialog sits on: opaque, with the title and a close button, so nothing of the
// page beneath shows through. Narrow windows get the compact form: no side bar, no view
// switches, a plain list instead of columns, so the path and the names keep their room.
class FileDialogCard : public DialogCard
{
public:
    static constexpr int compactWidth = 600;

    FileDialogCard(QFileDialog* dialog, const QString& title) : _dialog(dialog)
    {
        setObjectName(dialog->objectName() + QStringLiteral("_card"));
        setCornerRadius(20);
        setBorderVisible(true);
        setTitle(title);
        setClosable(true);
        setPadding(QMargins(18, 16, 18, 16));
        setSpacing(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        closeButton()->setObjectName(QStringLiteral("file_dialog_close_button"));
        body()->addWidget(dialog, 1);
        // The card's title names the task; the dialog's own "Look in" label would repeat it.
        if (auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            lookIn->hide();
        connect(this, &DialogCard::closeClicked, dialog, &QDialog::reject);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        DialogCard::resizeEvent(event);
        applyWidth();
    }

private:
    void applyWidth()
    {
        if (!_dialog)
            return;
        const bool compact = width() < compactWidth;
        if (_compact && *_compact == compact)
            return;
        _compact = compact;
        if (auto* sidebar = _dialog->findChild<QWidget*>(QStringLiteral("sidebar")))
            sidebar->setVisible(!compact);
        for (const char* name : {"listModeButton", "detailModeButton"}) {
            if (auto* button = _dialog->findChild<QToolButton*>(QLatin1String(name)))
                button->setVisible(!compact);
        }
        _dialog->setViewMode(compact ? QFileDialog::List : QFileDialog::Detail);
    }

    QPointer<QFileDialog> _dialog;
    std::optional<bool> _compact;
};

// Qt's dialog keeps its own state (history, view, sidebar) in Qt's settings file and writes it
// as it goes, on the UI thread; the write waits for the disk (it syncs its lock file), which
// took a quarter of a second right after a large file was picked. That state lives in the
// session's runtime folder instead, which is memory: the app sets each dialog's folder itself.
// The app keeps nothing of its own in Qt's settings.
void keepQtDialogStateInMemory()
{
    static const bool moved = [] {
        const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (runtime.isEmpty())
            return false;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, runtime);
        return true;
    }();
    (void)moved;
}

QFileDialog* makeDialog(const QString& title, QFileDialog::AcceptMode mode)
{
    keepQtDialogStateInMemory();
    auto* dialog = new InWindowFileDialog;
    // Its folder watch ends by closing a kernel watch, which waited a quarter of a second on a
    // busy machine, on the UI thread, just as the picked file's reading began; the list is read
    // again at each change of folder, which is all a short pick needs.
    if (auto* model = dialog->findChild<QFileSystemModel*>())
        model->setOption(QFileSystemModel::DontWatchForChanges);
    // A plain child widget: the card in the overlay layer is its frame.
    dialog->setWindowFlags(Qt::Widget);
    dialog->setObjectName(mode == QFileDialog::AcceptOpen ? QStringLiteral("file_pick_dialog")
                                                          : QStringLiteral("file_save_dialog"));
    // The overwrite question would open a separate message window above the lock.
    dialog->setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog->setWindowTitle(title);
    dialog->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    dialog->setSizeGripEnabled(false);
    // The name field's completion list is a popup window of its own, above the app lock, and
    // it takes the Return meant for the dialog.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setCompleter(nullptr);
    // The columns of the wide form: size, type and date as wide as their texts, the name
    // taking the rest, so a date is never cut to "16 Dec…".
    if (auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setMinimumSectionSize(40);
        for (int column = 0; column < header->count(); ++column)
            header->setSectionResizeMode(column, column == 0 ? QHeaderView::Stretch : QHeaderView::ResizeToContents);
    }
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            OverlayLayer::pop(dialog, files.first());
        else
            OverlayLayer::pop(dialog);
    });
    return dialog;
}

OverlayLayerOptions layerOptions(const QString& name)
{
    OverlayLayerOptions options;
    options.objectName = name;
    // As large as the window allows, with a margin, up to a comfortable desktop size.
    options.placement = [](const QRect& area, QWidget*) {
        const int margin = area.width() < FileDialogCard::compactWidth ? 12 : 24;
        QRect rect(0, 0, qMin(900, area.width() - 2 * margin), qMin(680, area.height() - 2 * margin));
        rect.moveCenter(area.center());
        return rect;
    };
    return options;
}

QCoro::Task<std::optional<QString>> showInLayer(QWidget* context, QFileDialog* dialog, const QString& layerName)
{
    QPointer<QLineEdit> name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* card = new FileDialogCard(dialog, dialog->windowTitle());
    auto shown = OverlayHost::show<QString>(context, card, layerOptions(layerName));
    // The keys go to the name field, as in any file dialog: the layer would hand them to its
    // first control (the folder box), also when the window is activated only later. Typed
    // into a name field without focus, a path is overwritten by the dialog's list selection.
    if (name)
        name->setFocus(Qt::OtherFocusReason);
    co_return co_await std::move(shown);
}

} // namespace

OverlayFileDialogs::OverlayFileDialogs(QWidget* context) : _context(context) {}

QCoro::Task<std::optional<QString>> OverlayFileDialogs::pickFile(QString title)
{
    auto pick = pickFile(std::move(title), QStringList());
    co_return co_await std::move(pick);
}

QCoro::Task<std::optional<QString>> OverlayFileDialogs::pickFile(QString title, QStringList nameFilters)
{
    if (!_context)
        co_return std::nullopt;
    QFileDialog* dialog = makeDialog(title, QFileDialog::AcceptOpen);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
    auto shown = showInLayer(_context, dialog, QStringLiteral("file_pick_layer"));
    co_return co_await std::move(shown);
}

QCoro::Task<std::optional<QString>> OverlayFileDialogs::chooseSavePath(QString title, QString suggestedName)
{
    if (!_context)
        co_return std::nullopt;
    QFileDialog* dialog = makeDialog(title, QFileDialog::AcceptSave);
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    dialog->setDirectory(folder);
    dialog->selectFile(suggestedName);
    auto shown = showInLayer(_context, dialog, QStringLiteral("file_save_layer"));
    co_return co_await std::move(shown);
}
