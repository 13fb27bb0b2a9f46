#pragma once

#include "widgets/app_icons.h"
#include "widgets/surface_box.h"

class AppIconView;
class CopyMarkButton;
class ElidedLabel;
class TapArea;

// One 54-high row of a record view: on the left a tap area with an icon, a caption and the
// value on one line; after a thin separator the copy button. Caption and value are record
// data: shown as written and cut with an ellipsis, so the copy button always stays in the
// row. The owner connects the taps.
class RecordFieldRow : public SurfaceBox
{
    Q_OBJECT
public:
    // `key` names the row ("account" gives "totp_account_box", "totp_account_text" and
    // "copy_account_button"); an empty key leaves the names to the owner.
    RecordFieldRow(AppIcon icon, const QString& key, QWidget* parent = nullptr);

    void setCaption(const QString& caption);
    void setValue(const QString& value);
    void setIcon(AppIcon icon);
    // Link blue for a website that opens, plain otherwise.
    void setLinkStyle(bool link);
    void setValueLetterSpacing(double spacing, bool bold);

    TapArea* tapArea() const { return _tap; }
    CopyMarkButton* copyButton() const { return _copy; }
    ElidedLabel* valueLabel() const { return _value; }

    static constexpr int rowHeight = 54;

private:
    TapArea* _tap;
    AppIconView* _icon;
    ElidedLabel* _caption;
    ElidedLabel* _value;
    CopyMarkButton* _copy;
};
