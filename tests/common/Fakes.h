/*
 * Each fake keeps its state in a public field that a test reads or sets directly, with no real
 * sound, window or clock involved.
 */
#pragma once
// In-process stand-ins for the platform services the store uses.

#include "Platform/FrontmostApp.h"
#include "Platform/SoundPlayer.h"
#include "Support/Clock.h"

#include <QStringList>
#include <QTimeZone>

class RecordingSounds final : public SoundPlayer {
public:
    void play(const QString &name) override { played.append(name); }
    QStringList played;
};

class FixedFrontmost final : public FrontmostApp {
public:
    // An unset app matches no candidate, not even an empty one.
    bool isFrontmost(const QString &candidate) const override
    {
        return app && app->compare(candidate, Qt::CaseInsensitive) == 0;
    }
    std::optional<QString> app;
};

class ManualClock final : public Clock {
public:
    ManualClock()
        : time(QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC))
    {
    }
    QDateTime now() const override { return time; }
    // Fractions of a millisecond are cut off, so 1.0019 moves time by 1001 ms; negative seconds
    // move it back.
    void advance(double seconds) { time = time.addMSecs(static_cast<qint64>(seconds * 1000)); }
    QDateTime time;
};
