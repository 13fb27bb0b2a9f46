#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class AppButton;
class ArchivedRecordsOperations;
class QLabel;

// Stands in for the settings page until it is built, and says so: only its "Archived Records"
// tile, with the number of archived records, which opens the archived records page.
class PendingSettingsPage : public QWidget
{
    Q_OBJECT
public:
    // `operations` count the archived records (owned when parentless); `archivedPage` builds
    // the page the tile opens.
    PendingSettingsPage(ArchivedRecordsOperations* operations, std::function<QWidget*()> archivedPage,
                        QWidget* parent = nullptr);

    void retranslate();

private:
    QPointer<ArchivedRecordsOperations> _operations;
    std::function<QWidget*()> _archivedPage;
    AppButton* _back;
    QLabel* _title;
    QLabel* _note;
    AppButton* _archived;
};
