#pragma once

#include "core/utils/password_generator.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>
#include <optional>

class AppButton;
class ClipboardGuardService;
class DialogCard;
class QLabel;
class QScrollArea;
class QSlider;
class QToolButton;
class SurfaceBox;

// Makes random passwords from up to four character pools, rates the settings and hands the
// password over. Standalone (from the home screen) the main button copies it through the
// sensitive clipboard; as a picker (from the record editor) it only returns it. Settings are
// not kept: every opening starts at 16 characters with all four pools on.
class PasswordGeneratorSheet : public QWidget
{
    Q_OBJECT
public:
    static constexpr double maxWidth = 540;
    static constexpr int copiedMarkMs = 1600;

    // The password when the main button was pressed, none when closed or dismissed. In
    // standalone mode the sheet has closed before the copy lands; "Copied" is shown only for
    // a write that landed, an error toast otherwise.
    // `clipboard` takes the sensitive copies; `source` draws the characters.
    static QCoro::Task<std::optional<QString>> show(QWidget* context, ClipboardGuardService& clipboard,
                                                    RandomIndexSource& source, bool isPicker = false);

    PasswordGeneratorSheet(bool isPicker, RandomIndexSource& source, ClipboardGuardService& clipboard,
                           QWidget* parent = nullptr);

    const QString& password() const { return _password; }
    const PasswordGeneratorSettings& settings() const { return _settings; }
    bool isCopied() const { return _copied; }

    void setLength(int length);
    // Turns a pool on or off; the last pool that is on stays on.
    void togglePool(int pool);
    void regenerate();

    // The preview's font size and letter spacing for a password of `length` characters.
    struct PreviewFont
    {
        double size;
        double spacing;
    };
    static PreviewFont previewFontFor(int length);

    void retranslate();

private:
    QCoro::Task<void> copyToClipboard();
    void generate();
    void refresh();
    void refreshPreview();
    void refreshPools();
    void refreshStrength();

    bool _isPicker;
    RandomIndexSource& _source;
    ClipboardGuardService& _clipboard;
    PasswordGeneratorSettings _settings;
    QString _password;
    bool _copied = false;

    DialogCard* _card;
    QScrollArea* _previewScroll;
    QLabel* _preview;
    QToolButton* _regenerate;
    QToolButton* _copy;
    QList<SurfaceBox*> _segments;
    QLabel* _strength;
    QLabel* _lengthTitle;
    AppButton* _minus;
    QLabel* _lengthChip;
    AppButton* _plus;
    QSlider* _slider;
    QLabel* _rulesTitle;
    QList<SurfaceBox*> _poolCards;
    QList<QLabel*> _poolChecks;
    QList<QLabel*> _poolLabels;
    AppButton* _main;
};
