/*
 * Draws every icon in one colour, as vector strokes or as a glyph of the icon font, on a grid of
 * 24 by 24 units that is scaled to the box asked for. AppIcons::paint is the core: icon() runs it
 * into pixmaps at two scales and caches the result, and badge() runs it over a tinted disc. Font
 * glyphs take a side path through symbolGlyph and paintSymbolGlyph, which rely on the grid
 * transform that paint has already set.
 */
#include "widgets/app_icons.h"

#include "core/utils/brand/brand_icon_painter.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPixmap>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Symbols taken from the installed icon font, drawn on the 24-unit grid.
char32_t symbolGlyph(AppIcon icon)
{
    // The values are code points in Unicode's private use area, so they mean something only in the
    // icon font. An icon added here also needs a case in the switch of AppIcons::paint that leads
    // to paintSymbolGlyph. Zero stands for "no glyph" and covers the icons drawn as strokes.
    switch (icon) {
    case AppIcon::Business: return 0xf1ad;
    case AppIcon::Password: return 0xf069;
    case AppIcon::Settings: return 0xf013;
    case AppIcon::Edit: return 0xf040;
    case AppIcon::Add: return 0xf067;
    case AppIcon::Refresh: return 0xf021;
    case AppIcon::Search: return 0xf002;
    case AppIcon::Tune: return 0xf1de;
    case AppIcon::Ruler: return 0xf07e;
    case AppIcon::ArrowDropDown: return 0xf0d7;
    case AppIcon::MoreHoriz: return 0xf141;
    case AppIcon::Palette: return 0xf1fc;
    case AppIcon::Language: return 0xf1ab;
    case AppIcon::Rotate: return 0xf01e;
    case AppIcon::Upload: return 0xf093;
    case AppIcon::Download: return 0xf019;
    case AppIcon::Exchange: return 0xf0ec;
    case AppIcon::Eraser: return 0xf12d;
    case AppIcon::Share: return 0xf1e0;
    case AppIcon::SignOut: return 0xf08b;
    case AppIcon::SignIn: return 0xf090;
    case AppIcon::UserRemove: return 0xf235;
    case AppIcon::Chip: return 0xf2db;
    case AppIcon::Heartbeat: return 0xf21e;
    case AppIcon::Clipboard: return 0xf0ea;
    case AppIcon::Layers: return 0xf24d;
    case AppIcon::Comment: return 0xf0e5;
    case AppIcon::Rocket: return 0xf135;
    case AppIcon::Moon: return 0xf186;
    case AppIcon::Sun: return 0xf185;
    case AppIcon::Desktop: return 0xf108;
    case AppIcon::Table: return 0xf0ce;
    case AppIcon::Keyboard: return 0xf11c;
    case AppIcon::Hourglass: return 0xf252;
    default: return 0;
    }
}

void paintSymbolGlyph(QPainter& painter, AppIcon icon, const QColor& color)
{
    const char32_t glyph = symbolGlyph(icon);
    // When the font cannot be loaded the method leaves quietly and the icon's place stays empty,
    // rather than showing a substitute character from another font.
    if (glyph == 0 || !BrandIconPainter::ensureFontLoaded())
        return;
    // The size stays 18 for every box, because the painter is already scaled to the 24-unit grid
    // and enlarges the glyph with it.
    painter.setFont(BrandIconPainter::iconFont(18));
    painter.setPen(color);
    // The length of 1 is needed because glyph is a single character with no terminating zero
    // behind it.
    painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

} // namespace

// Expects an active painter and gives it back with its pen, brush, font and transform as they
// were, since all changes lie between save and restore. Cases are therefore free to change the pen
// or brush without undoing it, but none may return early, or the restore at the end would be
// skipped.
void AppIcons::paint(QPainter& painter, AppIcon icon, const QRectF& box, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The shorter side sets the scale, so icons are not stretched. For a box 40 wide and 20 high
    // at the origin the side is 20, the grid starts at (10, 0) and one unit is 20 / 24, about
    // 0.83.
    const double side = qMin(box.width(), box.height());
    // The shift comes before the scaling because it is measured in the caller's units; after
    // scaling it would be multiplied too.
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // The width is in grid units and grows with the icon: 2 pixels in a box of 24, 4 in a box of
    // 48. Cases that say nothing else draw unfilled outlines with this pen.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    switch (icon) {
    case AppIcon::CheckCircle: {
        // The check is cut out of the disc and shows what lies beneath, so a white icon on a
        // filled button still reads as a check, not as a plain disc.
        QPainterPath disc;
        disc.addEllipse(QPointF(12, 12), 10, 10);
        QPainterPath check;
        check.moveTo(7.5, 12.3);
        check.lineTo(10.6, 15.3);
        check.lineTo(16.5, 9);
        // A check is an open line with no area, so it is first turned into the outline of a 2.2
        // wide stroke; only an area can be subtracted from the disc.
        QPainterPathStroker stroker;
        stroker.setWidth(2.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        painter.setPen(Qt::NoPen);
        painter.fillPath(disc.subtracted(stroker.createStroke(check)), color);
        break;
    }
    case AppIcon::InfoOutline:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 11), QPointF(12, 16.5));
        // From here on shapes are filled and not outlined. With the 2 unit pen still set, the
        // dot's radius would grow from 1.25 to 2.25.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 7.8), 1.25, 1.25);
        break;
    case AppIcon::ErrorOutline:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawLine(QPointF(12, 7), QPointF(12, 13));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 16.5), 1.25, 1.25);
        break;
    case AppIcon::WarningTriangle: {
        QPainterPath triangle;
        triangle.moveTo(12, 3);
        triangle.lineTo(22, 20.5);
        triangle.lineTo(2, 20.5);
        triangle.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(triangle);
        // The mark is painted white on top of the triangle instead of being cut out of it, so it
        // stays white on any background and needs a `color` that contrasts with white.
        painter.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 9), QPointF(12, 14));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(12, 17.3), 1.2, 1.2);
        break;
    }
    case AppIcon::ShieldOutline: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        // The two curves mirror each other about x = 12 and meet in the tip at (12, 21.5); a
        // change to one side needs the same change on the other.
        shield.cubicTo(20, 16, 16.5, 19.8, 12, 21.5);
        shield.cubicTo(7.5, 19.8, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        painter.drawPath(shield);
        break;
    }
    case AppIcon::Key:
        painter.drawEllipse(QPointF(7.5, 15.5), 4, 4);
        // The shaft starts about 4.24 units from the ring's centre, just outside its radius of 4,
        // so the two join without a line crossing the hole.
        painter.drawLine(QPointF(10.5, 12.5), QPointF(20, 3));
        painter.drawLine(QPointF(16, 7), QPointF(19, 10));
        painter.drawLine(QPointF(18.5, 4.5), QPointF(21, 7));
        break;
    case AppIcon::Link: {
        // Both links are 11 wide and overlap from x = 10.5 to 13.5, which makes them look joined.
        painter.drawRoundedRect(QRectF(2.5, 8, 11, 8), 4, 4);
        painter.drawRoundedRect(QRectF(10.5, 8, 11, 8), 4, 4);
        break;
    }
    case AppIcon::Copy:
        painter.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
        // The rear sheet is left open where the front one covers it. The front sheet has no fill,
        // so a complete rectangle would show through.
        painter.drawPolyline(QPolygonF({QPointF(15.5, 5), QPointF(15.5, 3.5), QPointF(3.5, 3.5), QPointF(3.5, 15.5),
                                        QPointF(5, 15.5)}));
        break;
    case AppIcon::Close:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIcon::Eye:
    case AppIcon::EyeOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.cubicTo(5, 6.5, 8.5, 5, 12, 5);
        eye.cubicTo(15.5, 5, 19, 6.5, 22, 12);
        eye.cubicTo(19, 17.5, 15.5, 19, 12, 19);
        eye.cubicTo(8.5, 19, 5, 17.5, 2, 12);
        painter.drawPath(eye);
        painter.drawEllipse(QPointF(12, 12), 3, 3);
        // Both icons share the eye, and the crossed-out one only adds a slash, so changing the
        // shape changes the pair.
        if (icon == AppIcon::EyeOff)
            painter.drawLine(QPointF(4, 3.5), QPointF(20, 20.5));
        break;
    }
    case AppIcon::Fingerprint:
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, which is why
        // angles are multiplied by 16. This arc runs from 20 to 160 degrees, over the top.
        painter.drawArc(QRectF(4, 3, 16, 16), 20 * 16, 140 * 16);
        painter.drawArc(QRectF(7, 6.5, 10, 10), 0, 180 * 16);
        painter.drawLine(QPointF(7, 11.5), QPointF(7, 15));
        painter.drawLine(QPointF(17, 11.5), QPointF(17, 17));
        painter.drawLine(QPointF(12, 10), QPointF(12, 21));
        painter.drawArc(QRectF(9.5, 9, 5, 5), 0, 180 * 16);
        painter.drawLine(QPointF(9.5, 11.5), QPointF(9.5, 19));
        painter.drawLine(QPointF(14.5, 11.5), QPointF(14.5, 20));
        break;
    case AppIcon::LockOpen:
        painter.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
        painter.drawArc(QRectF(7.5, 2.5, 9, 12), 0, 180 * 16);
        // The right leg ends well above the body, whose top is at 10.5, while the left one reaches
        // it: that gap is what makes the lock look open. In the closed lock below both legs reach
        // 10.5.
        painter.drawLine(QPointF(16.5, 8.5), QPointF(16.5, 7.5));
        painter.drawLine(QPointF(7.5, 8.5), QPointF(7.5, 10.5));
        painter.drawLine(QPointF(12, 14.5), QPointF(12, 17.5));
        break;
    case AppIcon::Lock:
        painter.drawRoundedRect(QRectF(4.5, 10.5, 15, 11), 2, 2);
        painter.drawArc(QRectF(7.5, 2.5, 9, 12), 0, 180 * 16);
        painter.drawLine(QPointF(16.5, 8.5), QPointF(16.5, 10.5));
        painter.drawLine(QPointF(7.5, 8.5), QPointF(7.5, 10.5));
        painter.drawLine(QPointF(12, 14.5), QPointF(12, 17.5));
        break;
    case AppIcon::Face:
        // A framed face, as verification by face is usually drawn.
        painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        painter.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        painter.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
        painter.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
        painter.drawLine(QPointF(9, 9), QPointF(9, 10.5));
        painter.drawLine(QPointF(15, 9), QPointF(15, 10.5));
        painter.drawPolyline(QPolygonF({QPointF(12, 9), QPointF(12, 13.5), QPointF(11, 13.5)}));
        // Runs from 200 to 340 degrees, the lower part of the ellipse, and so forms a smile.
        painter.drawArc(QRectF(8.5, 12, 7, 4.5), 200 * 16, 140 * 16);
        break;
    case AppIcon::Camera:
        painter.drawRoundedRect(QRectF(2.5, 7, 19, 13), 2, 2);
        painter.drawPolyline(QPolygonF({QPointF(8, 7), QPointF(9.5, 4.5), QPointF(14.5, 4.5), QPointF(16, 7)}));
        painter.drawEllipse(QPointF(12, 13.5), 3.5, 3.5);
        break;
    case AppIcon::PhotoLibrary:
        painter.drawRoundedRect(QRectF(6.5, 2.5, 15, 15), 1.5, 1.5);
        painter.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(2.5, 21.5), QPointF(17.5, 21.5)}));
        painter.drawPolyline(QPolygonF({QPointF(8.5, 15), QPointF(12, 10.5), QPointF(14.5, 13.5), QPointF(16.5, 11),
                                        QPointF(19.5, 15)}));
        break;
    case AppIcon::FlashOn:
    case AppIcon::FlashOff:
        painter.drawPolygon(QPolygonF({QPointF(13.5, 2.5), QPointF(5.5, 13.5), QPointF(11.5, 13.5), QPointF(10.5, 21.5),
                                       QPointF(18.5, 10.5), QPointF(12.5, 10.5)}));
        // The slash is the only difference between the two flash icons.
        if (icon == AppIcon::FlashOff)
            painter.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::Document:
        // One line draws the sheet and its folded corner: it returns to its start at (14, 2.5),
        // then goes down and right to outline the fold.
        painter.drawPolyline(QPolygonF({QPointF(14, 2.5), QPointF(5.5, 2.5), QPointF(5.5, 21.5), QPointF(18.5, 21.5),
                                        QPointF(18.5, 7), QPointF(14, 2.5), QPointF(14, 7), QPointF(18.5, 7)}));
        painter.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        painter.drawLine(QPointF(8.5, 16), QPointF(15.5, 16));
        break;
    case AppIcon::OpenInNew:
        painter.drawPolyline(QPolygonF({QPointF(10, 4.5), QPointF(4.5, 4.5), QPointF(4.5, 19.5), QPointF(19.5, 19.5),
                                        QPointF(19.5, 14)}));
        painter.drawLine(QPointF(11, 13), QPointF(20, 4));
        painter.drawPolyline(QPolygonF({QPointF(14, 4), QPointF(20, 4), QPointF(20, 10)}));
        break;
    case AppIcon::ArrowBack:
        painter.drawLine(QPointF(20, 12), QPointF(4.5, 12));
        painter.drawPolyline(QPolygonF({QPointF(11, 5), QPointF(4, 12), QPointF(11, 19)}));
        break;
    case AppIcon::Archive:
        painter.drawRoundedRect(QRectF(3, 4, 18, 5), 1.5, 1.5);
        painter.drawPolyline(QPolygonF({QPointF(5, 9), QPointF(5, 20), QPointF(19, 20), QPointF(19, 9)}));
        painter.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case AppIcon::Check:
        painter.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
        break;
    case AppIcon::Clock:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        painter.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
        break;
    case AppIcon::Delete:
        painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        painter.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9, 3.5), QPointF(15, 3.5), QPointF(15, 6.5)}));
        painter.drawPolyline(QPolygonF({QPointF(6, 6.5), QPointF(7, 20.5), QPointF(17, 20.5), QPointF(18, 6.5)}));
        painter.drawLine(QPointF(10, 10.5), QPointF(10, 16.5));
        painter.drawLine(QPointF(14, 10.5), QPointF(14, 16.5));
        break;
    case AppIcon::EditNote:
        painter.drawLine(QPointF(3.5, 6), QPointF(13.5, 6));
        painter.drawLine(QPointF(3.5, 10.5), QPointF(13.5, 10.5));
        painter.drawLine(QPointF(3.5, 15), QPointF(9, 15));
        painter.drawPolygon(QPolygonF({QPointF(12, 20.5), QPointF(12.5, 17.5), QPointF(18.5, 11.5), QPointF(21, 14),
                                       QPointF(15, 20)}));
        break;
    case AppIcon::Folder: {
        QPainterPath folder;
        folder.moveTo(3, 6.5);
        folder.lineTo(3, 18.5);
        folder.lineTo(21, 18.5);
        folder.lineTo(21, 8.5);
        folder.lineTo(11.5, 8.5);
        folder.lineTo(9.5, 5.5);
        folder.lineTo(4, 5.5);
        folder.closeSubpath();
        painter.drawPath(folder);
        break;
    }
    case AppIcon::Fullscreen:
        painter.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
        painter.drawPolyline(QPolygonF({QPointF(15, 4), QPointF(20, 4), QPointF(20, 9)}));
        painter.drawPolyline(QPolygonF({QPointF(20, 15), QPointF(20, 20), QPointF(15, 20)}));
        painter.drawPolyline(QPolygonF({QPointF(9, 20), QPointF(4, 20), QPointF(4, 15)}));
        break;
    case AppIcon::Globe:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        // The same height as the globe but only 4 units to each side, so it reads as a pair of
        // meridians.
        painter.drawEllipse(QPointF(12, 12), 4, 9);
        painter.drawLine(QPointF(3, 12), QPointF(21, 12));
        break;
    case AppIcon::MoreVertical:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (double y : {5.5, 12.0, 18.5})
            painter.drawEllipse(QPointF(12, y), 1.9, 1.9);
        break;
    case AppIcon::Notes:
        painter.drawRoundedRect(QRectF(4, 3, 16, 18), 2, 2);
        painter.drawLine(QPointF(8, 8), QPointF(16, 8));
        painter.drawLine(QPointF(8, 12), QPointF(16, 12));
        painter.drawLine(QPointF(8, 16), QPointF(13, 16));
        break;
    case AppIcon::Person:
        painter.drawEllipse(QPointF(12, 8), 4, 4);
        // The upper half of an ellipse centred at y = 20.5, which gives shoulders that peak at y =
        // 14.
        painter.drawArc(QRectF(4.5, 14, 15, 13), 0, 180 * 16);
        break;
    case AppIcon::QrCode:
        // Three outlined squares stand for the corner marks of a QR code. The first three dots
        // below fill their centres, each 2 units in from its corner (3.5 + 2 = 5.5), and the other
        // five suggest the data.
        for (const QPointF& corner : {QPointF(3.5, 3.5), QPointF(14.5, 3.5), QPointF(3.5, 14.5)})
            painter.drawRect(QRectF(corner, QSizeF(6, 6)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const QPointF& dot : {QPointF(5.5, 5.5), QPointF(16.5, 5.5), QPointF(5.5, 16.5), QPointF(14, 14),
                                   QPointF(18, 14), QPointF(16, 16.5), QPointF(14, 19), QPointF(18.5, 19)})
            painter.drawRect(QRectF(dot, QSizeF(2, 2)));
        break;
    case AppIcon::Star:
    case AppIcon::StarOutline: {
        QPolygonF star;
        for (int i = 0; i < 10; ++i) {
            // Ten points 36 degrees apart alternate between the tips and the notches. The first
            // lies at -90 degrees, which is straight up because y grows downwards: (12, 12.8 -
            // 9.5) = (12, 3.3).
            const double radius = i % 2 == 0 ? 9.5 : 4.2;
            const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
            // The centre sits at 12.8 because a five-pointed star reaches less far down than up.
            // Its lowest tips end near 20.5, so the span from 3.3 to 20.5 is about centred on the
            // grid.
            star << QPointF(12 + radius * std::cos(angle), 12.8 + radius * std::sin(angle));
        }
        // Without this the brush stays empty and the same polygon is drawn as an outline only.
        if (icon == AppIcon::Star)
            painter.setBrush(color);
        painter.drawPolygon(star);
        break;
    }
    case AppIcon::ShortText:
        painter.drawLine(QPointF(4, 9), QPointF(20, 9));
        painter.drawLine(QPointF(4, 15), QPointF(14, 15));
        break;
    case AppIcon::ChevronRight:
        painter.drawPolyline(QPolygonF({QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)}));
        break;
    case AppIcon::QrScanner:
        painter.drawPolyline(QPolygonF({QPointF(3, 8), QPointF(3, 3), QPointF(8, 3)}));
        painter.drawPolyline(QPolygonF({QPointF(16, 3), QPointF(21, 3), QPointF(21, 8)}));
        painter.drawPolyline(QPolygonF({QPointF(21, 16), QPointF(21, 21), QPointF(16, 21)}));
        painter.drawPolyline(QPolygonF({QPointF(8, 21), QPointF(3, 21), QPointF(3, 16)}));
        painter.drawLine(QPointF(6.5, 12), QPointF(17.5, 12));
        break;
    case AppIcon::Paste:
        painter.drawRoundedRect(QRectF(4.5, 4.5, 15, 17), 2, 2);
        painter.drawRoundedRect(QRectF(8.5, 2.5, 7, 4), 1.2, 1.2);
        painter.drawLine(QPointF(8.5, 12), QPointF(15.5, 12));
        painter.drawLine(QPointF(8.5, 16), QPointF(13.5, 16));
        break;
    case AppIcon::Inbox:
        painter.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(4, 9), QPointF(3, 14), QPointF(3, 20), QPointF(21, 20),
                                        QPointF(21, 14), QPointF(20, 9), QPointF(17, 9)}));
        painter.drawPolyline(QPolygonF({QPointF(3, 14), QPointF(8, 14), QPointF(9.5, 16.5), QPointF(14.5, 16.5),
                                        QPointF(16, 14), QPointF(21, 14)}));
        painter.drawLine(QPointF(12, 2.5), QPointF(12, 11.5));
        painter.drawPolyline(QPolygonF({QPointF(9, 8.5), QPointF(12, 11.5), QPointF(15, 8.5)}));
        break;
    case AppIcon::BackupRestore:
        // A negative span turns clockwise: from 200 degrees over the left, top and right sides to
        // -90, the bottom. The remaining 70 degrees stay open, and the arrowhead sits on the left
        // near the arc's start.
        painter.drawArc(QRectF(4, 4, 16, 16), 200 * 16, -290 * 16);
        painter.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(4.6, 11.8), QPointF(7.8, 9.8)}));
        painter.drawPolyline(QPolygonF({QPointF(12, 8), QPointF(12, 12), QPointF(15, 14)}));
        break;
    // These are the icons that symbolGlyph knows, and the two lists have to stay in step. The
    // switch has no default, so an icon with no case draws nothing, and compilers that check enum
    // switches can warn about it.
    case AppIcon::Business:
    case AppIcon::Password:
    case AppIcon::Settings:
    case AppIcon::Edit:
    case AppIcon::Add:
    case AppIcon::Refresh:
    case AppIcon::Search:
    case AppIcon::Tune:
    case AppIcon::Ruler:
    case AppIcon::ArrowDropDown:
    case AppIcon::MoreHoriz:
    case AppIcon::Palette:
    case AppIcon::Language:
    case AppIcon::Rotate:
    case AppIcon::Upload:
    case AppIcon::Download:
    case AppIcon::Exchange:
    case AppIcon::Eraser:
    case AppIcon::Share:
    case AppIcon::SignOut:
    case AppIcon::SignIn:
    case AppIcon::UserRemove:
    case AppIcon::Chip:
    case AppIcon::Heartbeat:
    case AppIcon::Clipboard:
    case AppIcon::Layers:
    case AppIcon::Comment:
    case AppIcon::Rocket:
    case AppIcon::Moon:
    case AppIcon::Sun:
    case AppIcon::Desktop:
    case AppIcon::Table:
    case AppIcon::Keyboard:
    case AppIcon::Hourglass:
        paintSymbolGlyph(painter, icon, color);
        break;
    case AppIcon::EditOff:
        // Asks for the plain pencil because symbolGlyph has no entry for EditOff and would return
        // 0.
        paintSymbolGlyph(painter, AppIcon::Edit, color);
        // The glyph was drawn with a pen made from the colour alone, so width and round caps must
        // be set again for the slash. The slash appears even when the font is not available.
        painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::CircleOutline:
        painter.drawEllipse(QPointF(12, 12), 9, 9);
        break;
    case AppIcon::Dice:
        painter.drawRoundedRect(QRectF(3.5, 3.5, 17, 17), 3.5, 3.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (const QPointF& pip : {QPointF(8, 8), QPointF(16, 8), QPointF(12, 12), QPointF(8, 16), QPointF(16, 16)})
            painter.drawEllipse(pip, 1.6, 1.6);
        break;
    }
    painter.restore();
}

// Returns the cached icon for this kind, size and colour, or paints and stores it on the first
// request. Entries are not removed, so the set of colours and sizes passed in should stay small.
QIcon AppIcons::icon(AppIcon kind, const QColor& color, int size)
{
    // Pixmaps live on the UI thread only, so the cache does too. Its keys are the icons, sizes
    // and colours the app's controls use: a few dozen.
    using Key = std::pair<quint64, quint64>;
    static QHash<Key, QIcon> made;
    // The icon fills the upper 32 bits and the size the lower ones, so icon number 3 at size 18
    // gives 0x0000000300000012. Casting the size to quint32 keeps a negative number from spilling
    // into the icon's half. The colour is part of the key, so light and dark values of a role get
    // entries of their own.
    const Key key{(quint64(kind) << 32) | quint32(size), color.rgba64()};
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    QIcon result;
    // One pixmap for normal screens and one for double density: a size of 18 gives 18 and 36
    // pixels a side. QIcon picks the better match when it draws.
    for (int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        // With the ratio set before painting starts, the painter works in logical units, so the
        // same rectangle of size by size fills both pixmaps.
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap has undefined content, so it must be cleared before anything is drawn over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(painter, kind, QRectF(0, 0, size, size), color);
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    made.insert(key, result);
    return result;
}

// Paints anew on each call, without a cache, and at double density only: a diameter of 40 gives 80
// by 80 pixels that show as 40 by 40.
QPixmap AppIcons::badge(AppIcon kind, const QColor& color, int diameter, int iconSize)
{
    QPixmap pixmap(diameter * 2, diameter * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = color;
    // Replaces the colour's alpha instead of multiplying it, so the disc has 15% cover even when
    // `color` is translucent. It changes a copy, and the icon keeps the colour as given.
    fill.setAlphaF(0.15);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(0, 0, diameter, diameter));
    // Centres the icon in the disc: a diameter of 40 with an icon of 22 leaves 9 on each side.
    // Dividing by 2.0 keeps the half unit of an odd difference, such as 9.5 for 41 and 22. An icon
    // larger than the disc gets a negative inset and is clipped by the pixmap.
    const double inset = (diameter - iconSize) / 2.0;
    paint(painter, kind, QRectF(inset, inset, iconSize, iconSize), color);
    painter.end();
    return pixmap;
}
