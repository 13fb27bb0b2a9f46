#pragma once

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>
#include <optional>

class AlphabetIndexPopup;
class QVariantAnimation;

// The narrow letter column beside a long list. Pressing or dragging along it picks the letter
// under the pointer, shows it in a large bubble beside the bar and, when records exist for
// it, asks the owner to jump there (letterRequested). Letters without records are faint and
// only show the bubble. When the bar is too short for every label, only every n-th slot shows
// one, but every slot still responds.
//
// The widget takes the whole strip it is given; the bar itself is centred vertically in it.
class AlphabetIndexBar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barWidth = 22;
    static constexpr double maxSlotHeight = 18;
    // Labels are at least this far apart.
    static constexpr double minLabelSpacing = 14;
    static constexpr int bubbleSize = 56;
    static constexpr int bubbleForwardMs = 80;
    static constexpr int bubbleReverseMs = 110;

    explicit AlphabetIndexBar(QWidget* parent = nullptr);
    ~AlphabetIndexBar() override;

    void setLetters(const QStringList& letters, const QSet<QString>& present);
    void setActiveLetter(const std::optional<QString>& letter);
    const QStringList& letters() const { return _letters; }
    std::optional<QString> activeLetter() const { return _active; }

    // Layout of the current height: slot height (0 when the bar is empty), the bar's box
    // inside the widget, and the label stride.
    double slotHeight() const;
    QRectF barRect() const;
    int labelStride() const;
    bool slotShowsLabel(int index) const { return index % labelStride() == 0; }
    // The slot under a vertical position inside the widget (clamped to the slots); -1 when empty.
    int slotAt(double y) const;

    bool isDragging() const { return _dragging; }
    std::optional<QString> bubbleLetter() const { return _bubbleLetter; }
    // The bubble (objectName "alphabet_index_popup"), null before the first press.
    QWidget* popup() const;
    // Where the bubble's box goes for a slot, in the coordinates of the widget it floats in.
    std::optional<QRect> bubbleRectFor(int slot) const;

    QSize sizeHint() const override { return {barWidth, 200}; }

signals:
    // Only for letters with records, and once per letter for each press.
    void letterRequested(const QString& letter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void startOrUpdateInteraction(double y);
    void endInteraction();
    QWidget* bubbleHost() const;
    void ensurePopup();

    QStringList _letters;
    QSet<QString> _present;
    std::optional<QString> _active;
    bool _dragging = false;
    std::optional<QString> _lastReported;
    std::optional<QString> _bubbleLetter;
    std::optional<int> _bubbleIndex;
    QPointer<AlphabetIndexPopup> _popup;
    QVariantAnimation* _popupAnimation;
    // 0 at rest, 1 while dragging: the bar's tint.
    QVariantAnimation* _tintAnimation;
    double _tint = 0;
};
