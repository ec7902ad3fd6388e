// SPDX-License-Identifier: GPL-2.0-or-later
// AppIcon: the icon as a short list of shapes, painted with QPainter or written out as SVG.
#include "AppIcon.h"

#include "IconScale.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <vector>

namespace platform {
namespace {

// One path step: 'M' and 'L' take x y, 'Q' x1 y1 x y, 'C' x1 y1 x2 y2 x y, 'Z' nothing.
struct Step
{
    char op;
    std::array<qreal, 6> v{};
};

struct Shape
{
    std::vector<Step> path; // empty for a circle
    QPointF centre;
    qreal radius = 0;
    QColor fill;   // invalid: not filled
    QColor stroke; // invalid: no outline
    qreal width = 0;
};

// The colours of the image list's figures and its "online" badge.
const QColor personFill(0x4a, 0x90, 0xc8);
const QColor personLine(0x24, 0x5e, 0x91);
const QColor bubbleLine(0x2f, 0x7e, 0xd8);
const QColor onlineGreen(0x2e, 0xa0, 0x43);

Shape circle(QPointF centre, qreal radius, const QColor& fill)
{
    Shape s;
    s.centre = centre;
    s.radius = radius;
    s.fill = fill;
    return s;
}

// Back to front, in the 48 x 48 grid.
const std::vector<Shape>& shapes()
{
    static const std::vector<Shape> all = [] {
        std::vector<Shape> list;
        // A speech bubble, its tail down on the right.
        Shape bubble;
        bubble.path = {{'M', {24, 3}},
                       {'L', {40, 3}},
                       {'Q', {46, 3, 46, 9}},
                       {'L', {46, 19}},
                       {'Q', {46, 25, 40, 25}},
                       {'L', {39, 25}},
                       {'L', {40, 31.5}},
                       {'L', {33, 25}},
                       {'L', {24, 25}},
                       {'Q', {18, 25, 18, 19}},
                       {'L', {18, 9}},
                       {'Q', {18, 3, 24, 3}},
                       {'Z', {}}};
        bubble.fill = Qt::white;
        bubble.stroke = bubbleLine;
        bubble.width = 2.2;
        list.push_back(bubble);
        for (qreal x : {25.5, 32.0, 38.5})
            list.push_back(circle(QPointF(x, 14), 2.3, bubbleLine));

        // The image list's figure, scaled up, in front of the bubble.
        Shape body;
        body.path = {{'M', {3.5, 45}},
                     {'L', {3.5, 39.5}},
                     {'C', {3.5, 32.3, 9.7, 28.6, 17.8, 28.6}},
                     {'C', {25.9, 28.6, 32.1, 32.3, 32.1, 39.5}},
                     {'L', {32.1, 45}},
                     {'Z', {}}};
        body.fill = personFill;
        body.stroke = personLine;
        body.width = 2.0;
        list.push_back(body);
        Shape head = circle(QPointF(17.8, 17.9), 8.0, personFill);
        head.stroke = personLine;
        head.width = 2.0;
        list.push_back(head);

        // The "online" badge: a green dot set off by a white ring, with a check mark.
        list.push_back(circle(QPointF(36.5, 37.5), 10.0, Qt::white));
        list.push_back(circle(QPointF(36.5, 37.5), 8.3, onlineGreen));
        Shape check;
        check.path = {{'M', {32.2, 37.9}}, {'L', {35.3, 41.2}}, {'L', {40.9, 34.4}}};
        check.stroke = Qt::white;
        check.width = 2.8;
        list.push_back(check);
        return list;
    }();
    return all;
}

QPainterPath painterPath(const std::vector<Step>& steps)
{
    QPainterPath path;
    for (const Step& s : steps) {
        const auto& v = s.v;
        switch (s.op) {
        case 'M':
            path.moveTo(v[0], v[1]);
            break;
        case 'L':
            path.lineTo(v[0], v[1]);
            break;
        case 'Q':
            path.quadTo(v[0], v[1], v[2], v[3]);
            break;
        case 'C':
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
            break;
        case 'Z':
            path.closeSubpath();
            break;
        }
    }
    return path;
}

QByteArray number(qreal value)
{
    return QByteArray::number(value, 'g', 6);
}

QByteArray svgPath(const std::vector<Step>& steps)
{
    QByteArray d;
    for (const Step& s : steps) {
        const int count = s.op == 'Z' ? 0 : s.op == 'Q' ? 4 : s.op == 'C' ? 6 : 2;
        if (!d.isEmpty())
            d += ' ';
        d += s.op;
        for (int i = 0; i < count; ++i)
            d += (i ? " " : "") + number(s.v[std::size_t(i)]);
    }
    return d;
}

QByteArray svgPaint(const Shape& s)
{
    QByteArray a = " fill=\"" + (s.fill.isValid() ? s.fill.name().toLatin1() : "none") + '"';
    if (s.stroke.isValid())
        a += " stroke=\"" + s.stroke.name().toLatin1() + "\" stroke-width=\"" + number(s.width) +
             "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
    return a;
}

// The usual icon sizes, in pixels.
constexpr std::array<int, 8> IconSizes = {16, 22, 24, 32, 48, 64, 128, 256};

// The icon, painted at the size asked for whenever it is asked for: the window system reads it
// once per window (X11 takes each of IconSizes and keeps its own copy), so holding every size as
// a pixmap for the whole session (0.35 MB, each with its paint engine) would serve nothing.
class AppIconEngine : public QIconEngine
{
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, render(rect.size() * ratio, mode, state, ratio));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return render(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return render(ScaledPixmapPixels(size, scale), mode, state, scale);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : IconSizes)
            sizes.append(QSize(size, size));
        return sizes;
    }

    QIconEngine* clone() const override { return new AppIconEngine; }
    QString key() const override { return QStringLiteral("AppIconEngine"); }
    bool isNull() override { return false; }

private:
    // The picture at `pixels` device pixels, to be shown at `scale`. The picture is square: it
    // takes the shorter side.
    static QPixmap render(QSize pixels, QIcon::Mode mode, QIcon::State state, qreal scale)
    {
        const int side = std::min(pixels.width(), pixels.height());
        if (side <= 0)
            return {};
        QPixmap pixmap = QPixmap::fromImage(AppIconImage(side));
        // Disabled and selected looks come from the style, as for any icon made of pixmaps.
        if (mode != QIcon::Normal)
            pixmap = QIcon(pixmap).pixmap(pixmap.size(), mode, state);
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }
};

} // namespace

QImage AppIconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(qreal(size) / AppIconGrid, qreal(size) / AppIconGrid);
    for (const Shape& s : shapes()) {
        p.setPen(s.stroke.isValid()
                     ? QPen(s.stroke, s.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)
                     : QPen(Qt::NoPen));
        p.setBrush(s.fill.isValid() ? QBrush(s.fill) : QBrush(Qt::NoBrush));
        if (s.path.empty())
            p.drawEllipse(s.centre, s.radius, s.radius);
        else
            p.drawPath(painterPath(s.path));
    }
    return image;
}

QByteArray AppIconSvg()
{
    const QByteArray grid = QByteArray::number(AppIconGrid);
    QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                     grid + "\" height=\"" + grid + "\" viewBox=\"0 0 " + grid + ' ' + grid +
                     "\">\n";
    for (const Shape& s : shapes()) {
        if (s.path.empty())
            svg += "  <circle cx=\"" + number(s.centre.x()) + "\" cy=\"" + number(s.centre.y()) +
                   "\" r=\"" + number(s.radius) + '"' + svgPaint(s) + "/>\n";
        else
            svg += "  <path d=\"" + svgPath(s.path) + '"' + svgPaint(s) + "/>\n";
    }
    return svg + "</svg>\n";
}

QIcon AppIcon()
{
    return QIcon(new AppIconEngine);
}

} // namespace platform
