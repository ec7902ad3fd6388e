// SPDX-License-Identifier: GPL-2.0-or-later
// TImageList: our own pictures, drawn with QPainter on a 16 x 16 grid through an icon engine that
// renders them at whatever size and pixel ratio is asked for.
#include "TImageList.h"

#include "Contrast.h"
#include "IconScale.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

namespace {

// Fixed base colours. Most pass through Ink before use, so a dark backdrop can lighten them.
const QColor personFill(0x4a, 0x90, 0xc8);
const QColor personLine(0x24, 0x5e, 0x91);
const QColor greyFill(0xa7, 0xad, 0xb3);
const QColor greyLine(0x6b, 0x70, 0x75);

// Coordinates below are in the 16 x 16 grid; the painter is already scaled to the target.
constexpr QPointF badgeCentre(11.5, 11.5);

// The colours of a picture as drawn on its backdrop: on a dark one, each is lightened until the
// shape stands out (white marks stay white).
class Ink
{
public:
    // Holds the backdrop once, so each drawing function can turn any base colour into its drawn
    // colour with a single call.
    explicit Ink(const QColor& backdrop) : m_backdrop(backdrop) {}
    QColor operator()(const QColor& colour) const
    {
        return platform::VisibleShapeColour(colour, m_backdrop);
    }

private:
    QColor m_backdrop;
};

// Round caps and joins keep short strokes looking like dots and curves at small sizes.
QPen roundPen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Head and shoulders in the left part of the grid. The badge drawn afterwards overlaps its lower
// right.
void drawPerson(QPainter& p, const QColor& fill, const QColor& line)
{
    QPainterPath body;
    body.moveTo(1.0, 15.0);
    body.lineTo(1.0, 12.8);
    body.cubicTo(1.0, 10.0, 3.4, 8.6, 6.5, 8.6);
    body.cubicTo(9.6, 8.6, 12.0, 10.0, 12.0, 12.8);
    body.lineTo(12.0, 15.0);
    body.closeSubpath();
    p.setPen(roundPen(line, 1.0));
    p.setBrush(fill);
    p.drawPath(body);
    p.drawEllipse(QPointF(6.5, 4.6), 3.1, 3.1);
}

// A coloured status dot in the lower right corner, set off from the figure by a white ring.
void drawBadge(QPainter& p, const QColor& colour)
{
    // The white ring is an ellipse 0.8 larger than the coloured dot, painted first so the dot
    // covers all but its rim.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(badgeCentre, 4.4, 4.4);
    p.setBrush(colour);
    p.drawEllipse(badgeCentre, 3.6, 3.6);
    // Leaves the painter with a white 1.2 pen and no brush. drawCheck, drawPlus and the Away hands
    // draw with this state, so they must follow drawBadge.
    p.setPen(roundPen(Qt::white, 1.2));
    p.setBrush(Qt::NoBrush);
}

void drawCheck(QPainter& p)
{
    // Three points forming a tick inside the badge around badgeCentre.
    const QPointF points[] = {{9.8, 11.6}, {11.0, 12.9}, {13.2, 10.3}};
    p.drawPolyline(points, 3);
}

// Uses whatever pen the caller set; AddContact sets a thicker white pen first.
void drawPlus(QPainter& p)
{
    p.drawLine(QPointF(9.6, 11.5), QPointF(13.4, 11.5));
    p.drawLine(QPointF(11.5, 9.6), QPointF(11.5, 13.4));
}

void drawQuestionMark(QPainter& p)
{
    // Sets its own pen, unlike drawCheck, because its hook and dot need a different width and a
    // fill.
    QPainterPath hook;
    hook.moveTo(10.3, 10.4);
    hook.cubicTo(10.3, 9.0, 12.7, 9.0, 12.7, 10.4);
    hook.cubicTo(12.7, 11.4, 11.5, 11.3, 11.5, 12.4);
    p.setPen(roundPen(Qt::white, 1.1));
    p.drawPath(hook);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(11.5, 14.0), 0.65, 0.65);
}

// An index matching none of the cases draws nothing, leaving the pixel area transparent.
void drawPresence(QPainter& p, int index, const Ink& ink)
{
    switch (index) {
    case TImageList::Online:
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0x2e, 0xa0, 0x43)));
        drawCheck(p);
        break;
    case TImageList::Busy:
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0xd9, 0x30, 0x25)));
        // Replaces the pen left by drawBadge with a thicker one, so the bar reads at small sizes.
        p.setPen(roundPen(Qt::white, 1.4));
        p.drawLine(QPointF(9.7, 11.5), QPointF(13.3, 11.5));
        break;
    case TImageList::Away:
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0xf2, 0xa0, 0x1a)));
        // Two clock hands from the badge centre, drawn with the pen drawBadge left.
        p.drawLine(badgeCentre, QPointF(11.5, 9.3));
        p.drawLine(badgeCentre, QPointF(13.2, 11.5));
        break;
    case TImageList::OnPhone: {
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0x8e, 0x5c, 0xc2)));
        // A handset: earpiece and mouthpiece joined by a curved grip.
        QPainterPath handset;
        handset.moveTo(9.6, 10.2);
        handset.quadTo(11.0, 13.9, 13.4, 12.8);
        p.setPen(roundPen(Qt::white, 1.5));
        p.drawPath(handset);
        break;
    }
    case TImageList::OutToLunch: {
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0x9c, 0x5b, 0x2e)));
        // A cup with its handle.
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(9.6, 10.0, 2.9, 3.3), 0.6, 0.6);
        p.setPen(roundPen(Qt::white, 0.8));
        p.setBrush(Qt::NoBrush);
        // Qt takes arc angles in sixteenths of a degree. Starting at -90 degrees and spanning 180
        // gives the right half of the circle: the cup's handle.
        p.drawArc(QRectF(11.7, 10.6, 1.8, 1.8), -90 * 16, 180 * 16);
        break;
    }
    case TImageList::Offline:
        drawPerson(p, ink(greyFill), ink(greyLine));
        drawBadge(p, ink(greyLine));
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(badgeCentre, 1.7, 1.7);
        break;
    case TImageList::OtherPresence:
        // Only the outline of the figure: present but not showing.
        drawPerson(p, QColor(255, 255, 255, 160), ink(greyLine));
        drawBadge(p, ink(QColor(0xd0, 0xd4, 0xd8)));
        p.setPen(roundPen(ink(greyLine), 1.0));
        p.drawEllipse(badgeCentre, 2.0, 2.0);
        break;
    case TImageList::NotInReverseList:
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0x2b, 0x3a, 0x67)));
        drawQuestionMark(p);
        break;
    case TImageList::AddContact:
        drawPerson(p, ink(personFill), ink(personLine));
        drawBadge(p, ink(QColor(0x1f, 0x88, 0x3d)));
        p.setPen(roundPen(Qt::white, 1.4));
        drawPlus(p);
        break;
    }
}

// Not a presence picture, so there is no person figure or badge.
void drawBlock(QPainter& p, const Ink& ink)
{
    // A no-entry sign.
    const QColor red = ink(QColor(0xd3, 0x2f, 0x2f));
    p.setPen(roundPen(red, 2.0));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(8.0, 8.0), 6.0, 6.0);
    p.drawLine(QPointF(4.0, 4.0), QPointF(12.0, 12.0));
}

void drawDelete(QPainter& p, const Ink& ink)
{
    // A waste bin with its lid.
    const QColor line = ink(QColor(0x45, 0x5a, 0x64));
    p.setPen(roundPen(line, 1.0));
    // Only the outline colour is inked; the bin's fill stays the same on any backdrop.
    p.setBrush(QColor(0xcf, 0xd8, 0xdc));
    QPainterPath bin;
    bin.moveTo(3.8, 5.5);
    bin.lineTo(12.2, 5.5);
    bin.lineTo(11.3, 14.5);
    bin.lineTo(4.7, 14.5);
    bin.closeSubpath();
    p.drawPath(bin);
    p.drawLine(QPointF(6.3, 7.6), QPointF(6.6, 12.6));
    p.drawLine(QPointF(8.0, 7.6), QPointF(8.0, 12.6));
    p.drawLine(QPointF(9.7, 7.6), QPointF(9.4, 12.6));
    p.setPen(roundPen(line, 1.4));
    p.drawLine(QPointF(2.5, 3.9), QPointF(13.5, 3.9));
    p.setPen(roundPen(line, 1.0));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(6.3, 1.7, 3.4, 2.2));
}

void drawChat(QPainter& p, const Ink& ink)
{
    // A speech bubble with three dots.
    const QColor blue = ink(QColor(0x2f, 0x7e, 0xd8));
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(1.0, 2.0, 14.0, 9.5), 3.0, 3.0);
    QPainterPath tail;
    tail.moveTo(3.6, 10.0);
    tail.lineTo(3.4, 14.5);
    tail.lineTo(8.0, 10.0);
    tail.closeSubpath();
    p.setPen(roundPen(blue, 1.0));
    p.setBrush(Qt::white);
    // Merging bubble and tail into one path avoids a stroke where they join.
    p.drawPath(bubble.united(tail));
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    for (qreal x : {4.8, 8.0, 11.2})
        p.drawEllipse(QPointF(x, 6.75), 1.1, 1.1);
}

void drawChangeName(QPainter& p, const Ink& ink)
{
    // A pencil writing on a line.
    p.setPen(roundPen(ink(QColor(0x6b, 0x70, 0x75)), 1.0));
    p.drawLine(QPointF(1.5, 15.0), QPointF(14.5, 15.0));

    // The translate and rotate apply only to the pencil. Restoring afterwards keeps the baseline
    // drawn earlier, and anything drawn later, unrotated.
    p.save();
    p.translate(8.6, 7.4);
    // In the rotated frame the pencil lies along x. The body spans x -4 to 3.2, the eraser sits
    // past 3.2, and the tip points toward negative x.
    p.rotate(-45.0);
    const QColor outline = ink(QColor(0x7a, 0x5a, 0x00));
    p.setPen(roundPen(outline, 0.8));
    p.setBrush(QColor(0xf4, 0xb4, 0x00));
    p.drawRect(QRectF(-4.0, -1.8, 7.2, 3.6));
    p.setBrush(QColor(0xe5, 0x73, 0x73));
    p.drawRoundedRect(QRectF(3.2, -1.8, 2.4, 3.6), 0.8, 0.8);
    QPainterPath tip;
    tip.moveTo(-4.0, -1.8);
    tip.lineTo(-7.4, 0.0);
    tip.lineTo(-4.0, 1.8);
    tip.closeSubpath();
    p.setBrush(QColor(0xf1, 0xd3, 0xa1));
    p.drawPath(tip);
    QPainterPath lead;
    lead.moveTo(-6.2, -0.65);
    lead.lineTo(-7.4, 0.0);
    lead.lineTo(-6.2, 0.65);
    lead.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(ink(QColor(0x33, 0x33, 0x33)));
    p.drawPath(lead);
    p.restore();
}

// Draws picture `index` into rect, whatever its size, for a backdrop (invalid: light).
void drawImage(QPainter& p, int index, const QRectF& rect, const QColor& backdrop)
{
    // Save and restore bracket the hint, translate and scale, so the caller's painter is unchanged
    // afterwards.
    const Ink ink(backdrop);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(rect.topLeft());
    // Maps the 16 x 16 grid onto rect. A 32 x 32 rect scales by 2, so grid point (8, 8) lands on
    // pixel (16, 16).
    p.scale(rect.width() / TImageList::Size, rect.height() / TImageList::Size);
    switch (index) {
    case TImageList::Block:
        drawBlock(p, ink);
        break;
    case TImageList::Delete:
        drawDelete(p, ink);
        break;
    case TImageList::Chat:
        drawChat(p, ink);
        break;
    case TImageList::ChangeName:
        drawChangeName(p, ink);
        break;
    // Every index not named above is treated as a presence picture.
    default:
        drawPresence(p, index, ink);
        break;
    }
    p.restore();
}

// Greys out and fades a rendered picture, for disabled menu items.
QImage disabledLook(QImage image)
{
    // Converts to non-premultiplied format first, so the colour values written below are stored as
    // given and not scaled by alpha.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Maps grey 0..255 into 128..255 and halves alpha. A black, opaque pixel becomes grey
            // 128 at alpha 127.
            const int grey = 128 + qGray(line[x]) / 2;
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) / 2);
        }
    }
    return image;
}

// Renders picture `index` into a pixmap of `pixels` device pixels at the given ratio, for a
// backdrop.
QPixmap render(int index, QSize pixels, QIcon::Mode mode, qreal ratio, const QColor& backdrop)
{
    // Out-of-range indices and empty sizes give a null pixmap; nothing is drawn or cached.
    if (index < 0 || index >= TImageList::Count || pixels.isEmpty())
        return {};
    const bool disabled = mode == QIcon::Disabled;
    // Every light backdrop gives the pictures as drawn; a dark one its own.
    const bool dark = backdrop.isValid() && platform::IsDarkBackground(backdrop);
    // The backdrop enters the key only when it is dark, so every light or invalid backdrop shares
    // one cache entry per size, mode and ratio.
    const QString key = QStringLiteral("tandril-image-%1-%2x%3-%4-%5-%6")
                            .arg(index)
                            .arg(pixels.width())
                            .arg(pixels.height())
                            .arg(disabled)
                            .arg(ratio)
                            .arg(dark ? backdrop.rgb() : 0);
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter is scoped so it finishes before the image is greyed or converted into a
        // pixmap.
        QPainter painter(&image);
        drawImage(painter, index, QRectF(QPointF(0, 0), QSizeF(pixels)), backdrop);
    }
    if (disabled)
        image = disabledLook(image);
    pixmap = QPixmap::fromImage(image);
    // With the ratio set, the pixmap reports a logical size of pixels divided by ratio. For
    // example, 32 x 32 at 2.0 counts as 16 x 16.
    pixmap.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

class TImageEngine : public QIconEngine
{
public:
    TImageEngine(int index, const QColor& backdrop) : m_index(index), m_backdrop(backdrop) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // Only the disabled look needs a raster image to post-process. The device's ratio sizes
        // that image, so a 16 x 16 rect at ratio 2 is rendered as 32 x 32 and drawn back into the
        // rect.
        if (mode == QIcon::Disabled) {
            const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            painter->drawPixmap(rect,
                                render(m_index, rect.size() * ratio, mode, ratio, m_backdrop));
        } else {
            // Normal and other modes draw the vectors straight into the target painter, with no
            // cache.
            drawImage(*painter, m_index, rect, m_backdrop);
        }
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override
    {
        // Without a scale, the requested size is taken as device pixels at ratio 1.
        return render(m_index, size, mode, 1.0, m_backdrop);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override
    {
        return render(m_index, platform::ScaledPixmapPixels(size, scale), mode, scale, m_backdrop);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // The single listed size is the design grid. Any size can still be rendered.
        return {QSize(TImageList::Size, TImageList::Size)};
    }

    // A copy keeps the same picture and backdrop, so a copied QIcon draws identically.
    QIconEngine* clone() const override { return new TImageEngine(m_index, m_backdrop); }
    QString key() const override { return QStringLiteral("TImageEngine"); }
    // Reports non-null so the QIcon is not treated as empty, even before anything is rendered.
    bool isNull() override { return false; }

private:
    int m_index;
    QColor m_backdrop;
};

} // namespace

QIcon TImageList::icon(int index, const QColor& backdrop)
{
    if (index < 0 || index >= Count)
        return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new TImageEngine(index, backdrop));
}

QPixmap TImageList::pixmap(int index, qreal devicePixelRatio, const QColor& backdrop)
{
    // The negated comparison also catches NaN, which would pass a plain `<= 0` test.
    if (!(devicePixelRatio > 0))
        devicePixelRatio = 1.0;
    // Rounds to whole device pixels. A ratio of 1.5 gives 24 x 24.
    const int pixels = qRound(Size * devicePixelRatio);
    return render(index, QSize(pixels, pixels), QIcon::Normal, devicePixelRatio, backdrop);
}
