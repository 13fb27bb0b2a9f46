#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class DialogCard;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// Every folder with the number of its records: tapping one picks it (the caller filters by
// it), dragging a row by its handle puts the folders in an order of the user's own (saved at
// once); from the keyboard a row is a Tab stop that Enter or Space picks and Ctrl+Up or
// Ctrl+Down moves. A rename shows the new name at once while the caller moves the records, and
// goes back to the old one when the caller reports failure.
class FolderManagementDialog : public QWidget
{
    Q_OBJECT
public:
    // Moves the records of a folder; true on success. A throw counts as false.
    using RenameAction = std::function<QCoro::Task<bool>(QString oldName, QString newName)>;
    // Arms one single-shot timer; destroying the returned object cancels it.
    using TimerFactory = std::function<std::unique_ptr<QObject>(std::chrono::milliseconds, std::function<void()>)>;
    static constexpr double maxWidth = 460;
    static constexpr int doneMarkMs = 1400;

    // The folder the user tapped, or none.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, QHash<QString, int> counts,
                                                    RenameAction rename, std::optional<QString> selected);

    // An empty timer factory means real timers.
    FolderManagementDialog(QHash<QString, int> counts, RenameAction rename, std::optional<QString> selected,
                           QWidget* parent = nullptr, TimerFactory timers = {});
    ~FolderManagementDialog() override;

    const QStringList& orderedFolders() const { return _orderedFolders; }
    const QHash<QString, int>& counts() const { return _counts; }
    std::optional<QString> selectedFolder() const { return _selected; }
    bool isRenaming(const QString& name) const { return _renaming.contains(name); }
    std::optional<QString> doneMark() const { return _doneMark; }

    // A drop of the row at oldIndex before the row at newIndex (indices of the list before
    // the move, as a drag reports them).
    void moveFolder(int oldIndex, int newIndex);
    // The rename of one folder: asks for the name, shows it at once, runs the caller's action.
    QCoro::Task<void> renameFolder(QString name);
    // The keyboard's move of a folder one row up (-1) or down (1), saved as a drag's; the
    // focus stays on its row. False at the ends of the list.
    bool moveByKey(const QString& name, int step);
    // Closes with the folder as the answer.
    void selectFolder(const QString& name);

    void retranslate();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLocalRename(const QString& from, const QString& to);
    void rebuildRows();
    QWidget* buildRow(const QString& name);
    int dropIndexAt(int globalY, int from) const;

    QHash<QString, int> _counts;
    QStringList _orderedFolders;
    std::optional<QString> _selected;
    RenameAction _rename;
    QSet<QString> _renaming;
    std::optional<QString> _doneMark;
    TimerFactory _timers;
    std::unique_ptr<QObject> _doneTimer;

    DialogCard* _card;
    QScrollArea* _scroll;
    QWidget* _listBox;
    QVBoxLayout* _rows;
    QLabel* _emptyText;
    QLabel* _keysHint;
    QHash<QString, QPointer<QWidget>> _rowWidgets;
    // A folder renamed since the rows were built (old name, new name): the keys held by its
    // row follow it to the row built under the new name.
    std::optional<std::pair<QString, QString>> _renamedRow;
    // The folder whose row holds the keys for its button while a rename hides the button.
    QString _keysAwaitButton;
    // A row being dragged by its handle: its index and where the press was.
    std::optional<int> _dragIndex;
    int _dragStartY = 0;
    int _dragRowY = 0;
    // A press on a row that may become a tap.
    QPointer<QWidget> _pressedRow;
};
