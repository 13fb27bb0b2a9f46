#pragma once

#include "core/models/totp_record.h"
#include "features/editor/totp_edit_values.h"
#include "widgets/app_icons.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class AppButton;
class BrandIconWidget;
class ClipboardGuardService;
class ElidedLabel;
class PasskeySectionCard;
class CenteredListView;
class DialogCard;
class FolderSuggestionPanel;
class FormFieldBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;
class RandomIndexSource;
class SecretLineEdit;
class TotpEditFolderField;

// The one form through which a record is created or changed: a new record (no initial
// record), a saved one, or a draft (id 0) made from a scanned or pasted link. It works on a
// private copy and hands a new record to its opener on save, nothing otherwise; it stores
// nothing itself. On wide windows it opens as a dialog layer, else as a full-window page.
// Every way out (back or close button, Escape, the layer's dismiss request) goes through one
// close guard that asks before dropping changes.
class TotpEditScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxBodyWidth = 680;
    static constexpr int dialogMaxWidth = 620;
    static constexpr int dialogMaxHeight = 840;
    static constexpr int dialogInset = 24;

    // `clipboard` and `random` are the password generator's.
    static QCoro::Task<std::optional<TotpRecord>> show(QWidget* context, ClipboardGuardService& clipboard,
                                                       RandomIndexSource& random, QStringList existingFolders,
                                                       std::optional<TotpRecord> initialRecord = std::nullopt);

    TotpEditScreen(QStringList existingFolders, std::optional<TotpRecord> initialRecord, bool isDialog,
                   ClipboardGuardService& clipboard, RandomIndexSource& random, QWidget* parent = nullptr);
    ~TotpEditScreen() override;

    // How the screen leaves: with the saved record, or with none.
    void setCloser(std::function<void(std::optional<TotpRecord>)> closer) { _closer = std::move(closer); }

    bool isDialog() const { return _isDialog; }
    bool isEditMode() const { return _initialRecord.has_value(); }
    // The working copy as it stands.
    TotpEditValues values() const;
    bool hasChanges() const;

    // The close request of every way out.
    QCoro::Task<void> handlePop();
    // The save button, Enter in a one-line field and Ctrl+S.
    QCoro::Task<void> submit();
    // Puts the focus into the first required field that is empty, else the first field.
    void focusInitialField();

    void setClockForTesting(std::function<QDateTime()> clock) { _clock = std::move(clock); }
    FolderSuggestionPanel* folderPanel() const;

    void retranslate();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildTopBar();
    QWidget* buildHeader();
    FormFieldBox* buildTextField(QLineEdit* edit, const char* objectName, AppIcon icon);
    void buildNotesField();
    void rebuildCustomFields();
    // Puts the focus on `control` once the layers above the screen's own have closed.
    void focusOnceLayersClose(QWidget* control);
    void removePasskey(const PasskeyCredential& passkey);

    void onFieldChanged();
    void onFocusChanged(QWidget* old, QWidget* now);
    void refreshHeader();
    void refreshNotesRow();
    void finish(std::optional<TotpRecord> result);

    QCoro::Task<bool> showDiscardChangesDialog();
    QCoro::Task<bool> confirmInvalidUrlIfNeeded(std::optional<QString> specificUrl = std::nullopt);
    QCoro::Task<void> openPasswordGenerator();
    QCoro::Task<void> openNotesDialog();
    QCoro::Task<void> openCustomFieldDialog(std::optional<VaultCustomField> field, std::optional<int> index);
    QCoro::Task<void> pickCustomIcon();
    QCoro::Task<void> handleOpenAdvancedConfig();

    QStringList _existingFolders;
    std::optional<TotpRecord> _initialRecord;
    bool _isDialog;
    ClipboardGuardService& _clipboard;
    RandomIndexSource& _random;
    std::function<void(std::optional<TotpRecord>)> _closer;
    std::function<QDateTime()> _clock;

    // Working copy beside the text fields.
    QString _notes;
    QList<VaultCustomField> _customFields;
    QList<PasskeyCredential> _passkeys;
    std::optional<QString> _customIconKey;
    int _digits;
    int _period;
    TotpAlgorithm _algorithm;

    std::optional<QString> _acceptedInvalidUrl;
    bool _isUrlNoticeOpen = false;
    bool _advancedNoticeAccepted = false;
    bool _isClosing = false;
    bool _isDiscardDialogOpen = false;

    DialogCard* _frame;
    QLabel* _title;
    QToolButton* _back = nullptr;
    QToolButton* _close = nullptr;
    CenteredListView* _body;
    QToolButton* _avatar;
    BrandIconWidget* _avatarTile = nullptr;
    QLabel* _avatarPencil = nullptr;
    ElidedLabel* _headerTitle;
    ElidedLabel* _headerSubtitle;
    QLineEdit* _name;
    FormFieldBox* _nameBox;
    QLineEdit* _issuer;
    FormFieldBox* _issuerBox;
    SecretLineEdit* _password;
    FormFieldBox* _passwordBox;
    QToolButton* _generate;
    QLineEdit* _secret;
    FormFieldBox* _secretBox;
    QToolButton* _advanced;
    QLineEdit* _websiteUrl;
    FormFieldBox* _websiteBox;
    // Goes before the widgets: see its class.
    std::unique_ptr<TotpEditFolderField> _folderField;
    QLineEdit* _folder;
    ElidedLabel* _notesValue;
    FormFieldBox* _notesBox;
    QWidget* _customFieldsSection;
    QVBoxLayout* _customFieldsColumn;
    AppButton* _addCustomField;
    PasskeySectionCard* _passkeyCard;
    AppButton* _save;
};
