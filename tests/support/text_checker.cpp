#include "support/text_checker.h"

#include "widgets/overlay_layer.h"
#include "widgets/painted_text_probe.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QTextDocument>
#include <QTextLayout>
#include <QToolButton>
#include <QWidget>
#include <QtMath>
#include <algorithm>

namespace {
QString nameOf(const QWidget* widget, const QString& text)
{
    return widget->objectName().isEmpty() ? text.left(24) : widget->objectName();
}

bool visibleIn(const QWidget* widget, const QWidget* root)
{
    return widget == root || (widget->isVisibleTo(root) && !widget->visibleRegion().isEmpty());
}

// A text on screen, where it lies in the root's coordinates and which overlay layer holds it
// (none for the page).
struct PlacedText
{
    const QWidget* widget;
    QString name;
    QRect rect;
    const OverlayLayer* layer;
};

PlacedText place(const QWidget* widget, const QString& name, const QRect& box, const QWidget* root)
{
    // Only the part of the box its parents show (a row scrolled half out of view); a layer
    // above does not count here, as it is what the check looks through.
    QRect shown(widget->mapTo(root, box.topLeft()), box.size());
    for (const QWidget* p = widget->parentWidget(); p && p != root; p = p->parentWidget())
        shown &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
    return {widget, name, shown, OverlayLayer::of(widget)};
}
// Texts of an overlay layer that lie over texts of the view below (the page or a lower layer)
// where neither the layer's scrim nor its content paints an opaque surface.
QStringList overlayFaults(QWidget* root, const QList<PlacedText>& texts)
{
    // Layers in stacking order: a later sibling is drawn above an earlier one.
    QList<const OverlayLayer*> layers;
    for (const OverlayLayer* layer : root->findChildren<OverlayLayer*>()) {
        if (layer->isVisibleTo(root) && layer->content())
            layers << layer;
    }
    std::stable_sort(layers.begin(), layers.end(), [](const OverlayLayer* a, const OverlayLayer* b) {
        if (a->parentWidget() != b->parentWidget())
            return a->parentWidget()->isAncestorOf(b);
        const QObjectList& siblings = a->parentWidget()->children();
        return siblings.indexOf(const_cast<OverlayLayer*>(a)) < siblings.indexOf(const_cast<OverlayLayer*>(b));
    });
    const auto rankOf = [&layers](const OverlayLayer* layer) { return layer ? int(layers.indexOf(layer)) + 1 : 0; };

    QStringList found;
    for (int rank = 1; rank <= layers.size(); ++rank) {
        const OverlayLayer* layer = layers[rank - 1];
        QWidget* content = layer->content();
        // What the layer's content paints by itself: transparent where it leaves the page
        // beneath to show through.
        const QPixmap picture = content->grab();
        const QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
        const double ratio = picture.devicePixelRatio();
        const double scrim = layer->options().scrimColor.alphaF();
        QSet<QString> reported;
        for (const PlacedText& above : texts) {
            if (rankOf(above.layer) != rank)
                continue;
            for (const PlacedText& below : texts) {
                if (rankOf(below.layer) >= rank)
                    continue;
                const QRect overlap = above.rect & below.rect;
                if (overlap.isEmpty())
                    continue;
                // The least the overlay covers anywhere in the overlap, scrim and content
                // together.
                double least = 1.0;
                const QRect local(content->mapFrom(root, overlap.topLeft()), overlap.size());
                for (int y = local.top(); y <= local.bottom(); y += 2) {
                    for (int x = local.left(); x <= local.right(); x += 2) {
                        const QPoint pixel(int(x * ratio), int(y * ratio));
                        const double alpha = image.valid(pixel) ? qAlpha(image.pixel(pixel)) / 255.0 : 0.0;
                        least = qMin(least, 1.0 - (1.0 - scrim) * (1.0 - alpha));
                    }
                }
                if (least >= 0.9)
                    continue;
                const QString fault = above.name + QStringLiteral(": drawn over \"") + below.name
                    + QStringLiteral("\" of the view below without an opaque surface");
                if (!reported.contains(fault)) {
                    reported.insert(fault);
                    found << fault;
                }
            }
        }
    }
    return found;
}
QString withoutMnemonics(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QLatin1Char('\x01'), QLatin1Char('&'));
    return text;
}
} // namespace

QString TextChecker::shownText(const QWidget* widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const bool rich = label->textFormat() == Qt::RichText
            || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
        // A label with a buddy shows its mnemonic as an underline, not as "&".
        if (!rich)
            return label->buddy() ? withoutMnemonics(label->text()) : label->text();
        QTextDocument document;
        document.setHtml(label->text());
        return document.toPlainText();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return withoutMnemonics(button->text());
    return {};
}

QString TextChecker::missingGlyphs(const QString& text, const QFont& font)
{
    QString missing;
    QString normalized = text;
    normalized.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    for (const QString& line : normalized.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            if (run.glyphIndexes().contains(0))
                missing += line + QLatin1Char(' ');
        }
    }
    return missing;
}

QString TextChecker::clipping(const QWidget* widget)
{
    const QString text = shownText(widget);
    const QFontMetrics metrics(widget->font());
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const QRect box = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                         -label->margin());
        if (label->wordWrap()) {
            // The height the label needs at its width, words wrapped, each word within it.
            const int needed = label->heightForWidth(label->width());
            if (needed > label->height())
                return QStringLiteral("needs %1 px of height, has %2").arg(needed).arg(label->height());
            for (QString word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
                // Chinese wraps between any two characters; only Latin words must fit whole, up to
                // the first CJK character or punctuation ("TOTP（以下" wraps after "TOTP").
                for (qsizetype i = 0; i < word.size(); ++i) {
                    if (word.at(i).unicode() >= 0x2E80) {
                        word.truncate(i);
                        break;
                    }
                }
                if (word.size() > 1 && word.at(0).script() == QChar::Script_Latin
                    && metrics.horizontalAdvance(word) > box.width())
                    return QStringLiteral("word \"%1\" is wider than %2 px").arg(word).arg(box.width());
            }
            return {};
        }
        const QStringList lines = text.split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (metrics.horizontalAdvance(line) > box.width())
                return QStringLiteral("line needs %1 px of width, has %2")
                    .arg(metrics.horizontalAdvance(line))
                    .arg(box.width());
        }
        if (int(lines.size()) * metrics.lineSpacing() > box.height() + metrics.leading())
            return QStringLiteral("%1 lines need %2 px of height, has %3")
                .arg(lines.size())
                .arg(int(lines.size()) * metrics.lineSpacing())
                .arg(box.height());
        return {};
    }
    // A button shares its width with its icon.
    const auto* button = qobject_cast<const QAbstractButton*>(widget);
    const int width = widget->width() - (button && !button->icon().isNull() ? button->iconSize().width() : 0);
    if (metrics.horizontalAdvance(text) > width)
        return QStringLiteral("needs %1 px of width, has %2").arg(metrics.horizontalAdvance(text)).arg(width);
    if (metrics.height() > widget->height())
        return QStringLiteral("needs %1 px of height, has %2").arg(metrics.height()).arg(widget->height());
    return {};
}

QStringList TextChecker::faults(QWidget* root, int* checked)
{
    int count = 0;
    QStringList found;
    // Texts set just before (a retranslate on show) are laid out only when the posted layout
    // requests run; check the window as it will be drawn.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);

    // Texts the painted controls draw themselves, seen while the tree renders once.
    QList<PaintedTextProbe::Text> painted;
    QSet<const QWidget*> painters;
    QList<PlacedText> placed;
    PaintedTextProbe::setListener([&painted](const PaintedTextProbe::Text& text) { painted << text; });
    root->grab();
    PaintedTextProbe::setListener({});
    for (const PaintedTextProbe::Text& text : std::as_const(painted)) {
        painters.insert(text.widget);
        if (!text.text.trimmed().isEmpty() && text.widget->isVisibleTo(root))
            placed << place(text.widget, nameOf(text.widget, text.text), text.box.toAlignedRect(), root);
        if (text.text.trimmed().isEmpty() || !visibleIn(text.widget, root))
            continue;
        ++count;
        const QString name = nameOf(text.widget, text.text);
        const QString missing = missingGlyphs(text.text, text.font);
        if (!missing.isEmpty())
            found << name + QStringLiteral(": no glyph for some of: ") + missing;
        const QFontMetricsF metrics(text.font);
        const double width = metrics.horizontalAdvance(text.text);
        if (width > text.box.width() + 0.5)
            found << name
                    + QStringLiteral(": clipped, needs %1 px of width, has %2").arg(qCeil(width)).arg(text.box.width());
        else if (metrics.height() > text.box.height() + 0.5)
            found << name
                    + QStringLiteral(": clipped, needs %1 px of height, has %2")
                          .arg(qCeil(metrics.height()))
                          .arg(text.box.height());
    }

    QList<QWidget*> widgets;
    for (QLabel* label : root->findChildren<QLabel*>())
        widgets << label;
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
        widgets << button;
    for (QWidget* widget : std::as_const(widgets)) {
        const QString text = shownText(widget).trimmed();
        if (!painters.contains(widget) && !text.isEmpty() && widget->isVisibleTo(root))
            placed << place(widget, nameOf(widget, text), widget->rect(), root);
        if (painters.contains(widget) || text.isEmpty() || !visibleIn(widget, root))
            continue;
        // An icon-only tool button (a field's eye, a close button) shows no text at all.
        if (const auto* tool = qobject_cast<const QToolButton*>(widget);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            continue;
        ++count;
        const QString name = nameOf(widget, text);
        const QString missing = missingGlyphs(text, widget->font());
        if (!missing.isEmpty())
            found << name + QStringLiteral(": no glyph for some of: ") + missing;
        const QString clipped = clipping(widget);
        if (!clipped.isEmpty())
            found << name + QStringLiteral(": clipped, ") + clipped;
    }
    found << overlayFaults(root, placed);
    if (checked)
        *checked += count;
    return found;
}
