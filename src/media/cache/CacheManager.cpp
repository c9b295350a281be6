/*
 * Sets both windows' byte budgets from the megabyte setting, keeps the cache plan behind its own
 * mutex, and formats a report of both sides' figures.
 */
#include "media/cache/CacheManager.h"

#include "app/Settings.h"
#include "media/cache/CacheBudget.h"
#include "media/frames/AudioFrame.h"
#include "media/frames/VideoFrame.h"

#include <QLocale>
#include <QMutexLocker>

#include <algorithm>

namespace
{
QString TimeText(long long time)
{
    // Divides by a million and appends the raw value: 1500000 gives "1.5 (1500000)".
    return QStringLiteral("%1 (%2)")
        .arg(static_cast<double>(time) / 1e6, 0, 'g', QLocale::FloatingPointShortest)
        .arg(time);
}

QString MegabyteText(long long bytes)
{
    // Decimal megabytes: 2500000 bytes gives "2.5".
    return QString::number(static_cast<double>(bytes) / 1e6, 'g', QLocale::FloatingPointShortest);
}
} // namespace

CacheManager::CacheManager(QObject* parent)
    : QObject(parent)
{
    // The budget comes from the current setting at construction.
    SetCacheSize(Settings::cacheSize);
}

CacheManager::~CacheManager()
{
    ClearAudio(true);
    ClearVideo(true);
}

void CacheManager::SetCacheSize(int megabytes)
{
    // For example, 1000 MB gives 1,000,000,000 video bytes and 12,000,000 audio bytes.
    long long const video = CacheBudget::VideoBytes(megabytes);
    mVideo.SetMaximumSize(video);
    mAudio.SetMaximumSize(CacheBudget::AudioBytes(video));
}

int CacheManager::CacheSize() const
{
    // Read back from the video budget, so a setting below the minimum reports the minimum.
    return static_cast<int>(mVideo.MaximumSize() / CacheBudget::BYTES_PER_MEGABYTE);
}

void CacheManager::SetPlan(CachePlan plan)
{
    // The plan is copied whole under the lock, so a reader never mixes two plans.
    QMutexLocker locker(&mPlanMutex);
    mPlan = plan;
}

CachePlan CacheManager::Plan() const
{
    QMutexLocker locker(&mPlanMutex);
    return mPlan;
}

QString CacheManager::ToString(QString const& label) const
{
    QString const rule = QString(20, u'-') + u'\n';
    QString text = rule + QStringLiteral("Cache Info (%1)\n").arg(label);
    auto const side = [&text](QString const& name, auto const& window) {
        // Counts, times and size come from one snapshot; the maximum is read separately.
        auto const figures = window.Snapshot();
        text += QStringLiteral("\t%1 Frame Count: %2\n").arg(name).arg(figures.count);
        text += QStringLiteral("\t%1 Start Time: %2\n").arg(name, TimeText(figures.keyStart));
        text += QStringLiteral("\t%1 End Time: %2\n").arg(name, TimeText(figures.keyEnd));
        text += QStringLiteral("\t%1 Size: %2 MB\n").arg(name, MegabyteText(figures.size));
        text += QStringLiteral("\t%1 Maximum Size: %2 MB\n").arg(name, MegabyteText(window.MaximumSize()));
    };
    side(QStringLiteral("Audio"), mAudio);
    text += u'\n';
    side(QStringLiteral("Video"), mVideo);
    return text + rule;
}
