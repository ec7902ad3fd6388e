// SPDX-License-Identifier: GPL-2.0-or-later
// IconScale: the run-time probe of scaledPixmap's size and the conversion to device pixels.
#include "IconScale.h"

#include <QIcon>
#include <QIconEngine>
#include <QPixmap>

namespace platform {
namespace {

// Remembers the size of the last scaledPixmap request and draws nothing.
class ProbeEngine : public QIconEngine
{
public:
    explicit ProbeEngine(QSize* seen) : m_seen(seen) {}

    void paint(QPainter*, const QRect&, QIcon::Mode, QIcon::State) override {}
    QPixmap pixmap(const QSize&, QIcon::Mode, QIcon::State) override { return {}; }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal) override
    {
        *m_seen = size;
        return {};
    }
    QIconEngine* clone() const override { return new ProbeEngine(m_seen); }
    QString key() const override { return QStringLiteral("TandrilIconProbe"); }
    bool isNull() override { return false; }

private:
    QSize* m_seen;
};

} // namespace

IconSizeMeaning MeaningFromProbe(QSize seen, QSize logical, qreal scale, IconSizeMeaning fallback)
{
    const QSize pixels = ScaledPixmapPixels(logical, scale, IconSizeMeaning::DeviceIndependent);
    if (pixels == logical) // a scale of 1 tells the two readings apart by nothing
        return fallback;
    if (seen == pixels)
        return IconSizeMeaning::DevicePixels;
    if (seen == logical)
        return IconSizeMeaning::DeviceIndependent;
    return fallback;
}

IconSizeMeaning RunningIconSizeMeaning()
{
    static const IconSizeMeaning meaning = [] {
        // Sizes and a ratio whose two readings differ: 10 x 12 at 2 is 20 x 24 device pixels.
        const QSize logical(10, 12);
        const qreal scale = 2.0;
        QSize seen;
        const QIcon probe(new ProbeEngine(&seen));
        probe.pixmap(logical, scale);
        return MeaningFromProbe(seen, logical, scale, BuildIconSizeMeaning);
    }();
    return meaning;
}

QSize ScaledPixmapPixels(QSize size, qreal scale, IconSizeMeaning meaning)
{
    if (meaning == IconSizeMeaning::DevicePixels || !(scale > 0))
        return size;
    return QSize(qRound(size.width() * scale), qRound(size.height() * scale));
}

} // namespace platform
