/*
 * Feeds amplitudes to MicLevelMeter and checks the numbers it shows. A sample in dBFS becomes a
 * level from 0 to 1, scaled by the sensitivity; the level pulls a smoothed value along, and a held
 * peak follows that value. Time comes from a function that reads the test's own variable, so the
 * hold can be tested to the millisecond without waiting.
 */
#include "features/settings/mic_level_meter.h"

#include <QTest>

#include <cmath>

// The microphone meter's level, gain, smoothing and peak hold, with a clock the test moves.
class TestMicLevelMeter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void settledLevel_data()
    {
        QTest::addColumn<double>("sensitivity");
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<double>("settled");
        QTest::newRow("sensitivity 0 keeps the meter at 0") << 0.0 << 0.0 << 0.0;
        QTest::newRow("sensitivity 0.5 shows the level itself") << 0.5 << -30.0 << 0.5;
        QTest::newRow("sensitivity 1 lifts -30 dBFS to full scale") << 1.0 << -30.0 << 1.0;
        // The rows fit a scale from -60 dBFS up to 0, so -15 gives 0.75, times (2 x sensitivity)
        // to the power 1.5: 0.75 x 0.3536 = 0.265.
        QTest::newRow("sensitivity 0.25") << 0.25 << -15.0 << 0.75 * std::pow(0.5, 1.5);
        QTest::newRow("below the floor reads 0") << 1.0 << -80.0 << 0.0;
        QTest::newRow("full scale is capped at 1") << 1.0 << 0.0 << 1.0;
    }

    void settledLevel()
    {
        QFETCH(double, sensitivity);
        QFETCH(double, dbfs);
        QFETCH(double, settled);
        qint64 now = 0;
        MicLevelMeter meter([&now] { return now; });
        meter.setSensitivity(sensitivity);
        // From 0, each sample leaves 0.4 of the gap, so 8 samples would already meet the tolerance
        // (0.4^8 = 0.0007).
        for (int i = 0; i < 60; ++i, now += 80)
            meter.addAmplitude(dbfs);
        QVERIFY2(std::abs(meter.smoothed() - settled) < 1e-3, qPrintable(QString::number(meter.smoothed())));
        QVERIFY(meter.peak() >= meter.smoothed() - 1e-9);
    }

    // A loud burst, then silence: the meter rises at 0.6 of the way, falls at 0.15, and the
    // held peak stays 1.2 s before it drops to the level.
    void aBurstRisesFastFallsSlowlyAndHoldsItsPeak()
    {
        qint64 now = 0;
        MicLevelMeter meter([&now] { return now; });
        meter.setSensitivity(0.5);
        meter.addAmplitude(0.0);
        QCOMPARE(meter.level(), 1.0);
        QVERIFY(std::abs(meter.smoothed() - 0.6) < 1e-9);
        QVERIFY(std::abs(meter.peak() - 0.6) < 1e-9);
        now += 80;
        meter.addAmplitude(-100.0);
        QCOMPARE(meter.level(), 0.0);
        QVERIFY(std::abs(meter.smoothed() - 0.6 * 0.85) < 1e-9);
        QVERIFY(std::abs(meter.peak() - 0.6) < 1e-9);
        now = 1200;
        meter.addAmplitude(-100.0);
        QVERIFY(std::abs(meter.peak() - 0.6) < 1e-9); // held for 1.2 s
        // The hold ends only after more than 1200 ms. Three falls have by then brought the
        // smoothed value to 0.6 x 0.85^3 = 0.368, and the peak drops to it.
        now = 1201;
        meter.addAmplitude(-100.0);
        QVERIFY(std::abs(meter.peak() - meter.smoothed()) < 1e-9);
        QVERIFY(meter.peak() < 0.6);
    }

    void peakOfSamples()
    {
        const qint16 silence[4] = {0, 0, 0, 0};
        QCOMPARE(MicLevelMeter::peakDbfs(silence, 4), -160.0);
        const qint16 half[3] = {100, -16384, 50};
        QVERIFY(std::abs(MicLevelMeter::peakDbfs(half, 3) - 20 * std::log10(0.5)) < 1e-9);
        // -32768 has no positive qint16 counterpart, so its magnitude needs a wider type; 32768 /
        // 32768 gives 0 dBFS.
        const qint16 full[1] = {-32768};
        QCOMPARE(MicLevelMeter::peakDbfs(full, 1), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestMicLevelMeter)
#include "tst_mic_level_meter.moc"
