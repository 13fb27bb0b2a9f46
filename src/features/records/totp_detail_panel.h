#pragma once

#include "core/models/totp_record.h"
#include "features/records/record_callbacks.h"
#include "widgets/surface_box.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

class AppIconView;
class BrandIconWidget;
class ClipboardGuardService;
class ElidedLabel;
class QToolButton;
class QVBoxLayout;
class RecordFieldRow;
class RecordValueRows;
class RecordViewState;
class TotpClockTicker;
class TotpCodeStrip;

// The right-hand pane of the two-pane home: everything about the selected record, each value
// with its copy action, the live code from the owner's clock, custom fields (hidden ones
// revealed by hand and copied as secrets) and passkeys. It changes no data: the star calls
// onToggleFavorite, the more button opens the record menu with the four callbacks.
//
//   auto* panel = new TotpDetailPanel(record, &ticker, clipboard, callbacks);
//   panel->setRecord(other);   // another id: masks and hides again; same id: keeps marks
class TotpDetailPanel : public SurfaceBox
{
    Q_OBJECT
public:
    TotpDetailPanel(TotpRecord record, TotpClockTicker* clockTicker, ClipboardGuardService& clipboard,
                    RecordCallbacks callbacks, QWidget* parent = nullptr);
    ~TotpDetailPanel() override;

    void setRecord(TotpRecord record);
    const TotpRecord& record() const { return _record; }
    RecordViewState* viewState() const { return _state; }
    QString account() const;
    void retranslate();

    QCoro::Task<void> copyCustomField(VaultCustomField field);
    QCoro::Task<void> openUrl(QString text);
    QCoro::Task<void> showActionMenu();

private:
    void buildHeader(QVBoxLayout* column);
    void refreshHeader();
    void rebuildSections();
    void syncMarks();

    TotpRecord _record;
    QPointer<TotpClockTicker> _ticker;
    RecordCallbacks _callbacks;
    RecordViewState* _state;

    BrandIconWidget* _brand = nullptr;
    ElidedLabel* _title = nullptr;
    QWidget* _folderLine = nullptr;
    ElidedLabel* _folderName = nullptr;
    QToolButton* _favorite = nullptr;
    QToolButton* _more = nullptr;

    QWidget* _sections = nullptr;
    QVBoxLayout* _sectionColumn = nullptr;
    RecordValueRows* _rows = nullptr;
    QHash<QString, RecordFieldRow*> _fieldRows;
};
