#pragma once

#include "core/models/totp_record.h"
#include "features/records/record_callbacks.h"

#include <QCoro/QCoroTask>
#include <QMargins>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class BrandIconWidget;
class ClipboardGuardService;
class ElidedLabel;
class AppIconView;
class QToolButton;
class QVBoxLayout;
class RecordValueRows;
class RecordViewState;
class TapArea;
class TotpClockTicker;
class TotpCodeStrip;

// One record in the home list: a header (brand tile, title, subtitle, star, more button)
// and, while it is the expanded card of the one-pane list, the full record with copy
// actions and the live code. In the two-pane list (masterDetail) it stays a header. It
// changes no data: edit, delete, archive and pin go to the owner's callbacks through the
// action menu (more button or a right click anywhere on the card).
//
//   auto* card = new TotpRecordCard(record, &ticker, clipboard, callbacks, {.isExpanded = selected}, onTap);
//   card->setRecord(updated);  // same id: marks, timers and the code cache stay
class TotpRecordCard : public QWidget
{
    Q_OBJECT
public:
    struct Options
    {
        bool isExpanded = false;
        bool masterDetail = false;
        bool hideMoreButton = false;
        std::optional<QMargins> margin; // default 16 horizontally, 6 vertically
    };

    TotpRecordCard(TotpRecord record, TotpClockTicker* clockTicker, ClipboardGuardService& clipboard,
                   RecordCallbacks callbacks, Options options, std::function<void()> onTap, QWidget* parent = nullptr);
    ~TotpRecordCard() override;

    void setRecord(TotpRecord record);
    void setExpanded(bool expanded);
    const TotpRecord& record() const { return _record; }
    bool isExpanded() const { return _options.isExpanded; }
    bool hasExpandedBody() const { return _body != nullptr; }
    RecordViewState* viewState() const { return _state; }

    // Derived texts of the record (see the header).
    QString title() const;
    QString subtitle() const;
    QString account() const;

    void retranslate();

    QCoro::Task<void> showActionMenu();
    // The keys go to the card's own stop, its header, as a Tab brings them there.
    void focusHeader();

protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildHeader();
    void refreshHeader();
    void buildBody();
    void dropBody();
    void refreshBody();
    void syncMarks();

    TotpRecord _record;
    QPointer<TotpClockTicker> _ticker;
    RecordCallbacks _callbacks;
    Options _options;
    std::function<void()> _onTap;
    RecordViewState* _state;

    QVBoxLayout* _column = nullptr;
    TapArea* _header = nullptr;
    BrandIconWidget* _brand = nullptr;
    AppIconView* _star = nullptr;
    ElidedLabel* _title = nullptr;
    ElidedLabel* _subtitle = nullptr;
    QWidget* _moreNode = nullptr;
    QToolButton* _more = nullptr;

    QWidget* _body = nullptr;
    QWidget* _folderStrip = nullptr;
    ElidedLabel* _folderName = nullptr;
    RecordValueRows* _rows = nullptr;
    // One menu at a time, however many ways a secondary click reaches the card.
    bool _menuOpen = false;
};
