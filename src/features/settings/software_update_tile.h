#pragma once

#include "widgets/list_tile.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <memory>

class ApiClient;
class AppButton;
class AppIconView;
class BusySpinner;
class LinearProgressBar;
class QLabel;
class UpdateService;

// The "Software Update" entry: mirrors the updater's status, progress and offer. Idle, up to
// date and failed, a tap checks for an update (and a toast says when there is none); while a
// check, download or installation runs, taps do nothing; once an installer is ready, a tap or
// the "Restart Now" button installs it. While downloading, a progress block follows the row.
// Without a server there is no check: the tile shows the version and takes no taps.
class SoftwareUpdateTile : public ListTile
{
    Q_OBJECT
public:
    // `service`: the app's updater, which outlives the tile.
    SoftwareUpdateTile(std::shared_ptr<ApiClient> apiClient, UpdateService& service, QWidget* parent = nullptr);

    // Bytes as megabytes with one decimal: "7.5 MB".
    static QString formatMb(double bytes);
    // The progress as a whole percentage, rounded down, after clamping to 0..1.
    static int percent(double progress);

    bool isBusy() const;
    QCoro::Task<void> onTap();
    void retranslate();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    std::shared_ptr<ApiClient> _apiClient;
    bool _canCheck;
    QPointer<UpdateService> _service;
    QLabel* _badge;
    BusySpinner* _spinner;
    QLabel* _percent;
    AppButton* _restart;
    AppIconView* _retry;
    QWidget* _progressBlock;
    LinearProgressBar* _bar;
    QLabel* _sizeLine;
    QLabel* _hint;
};
