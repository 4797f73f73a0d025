// How many threads recognition passes use as the machine gets busy and quiet again.

#include "features/transcription/engine/pass_threads.h"

#include <QTest>

using namespace std::chrono_literals;

class TestPassThreads : public QObject {
    Q_OBJECT

private slots:
    // Each step: a pass on the threads then in use, its time and its wait for a core, some
    // seconds after the start; then the threads for the next pass.
    void followsTheMachine_data()
    {
        QTest::addColumn<int>("maxThreads");
        QTest::addColumn<QList<QList<double>>>("passes"); // {seconds after start, wall, waiting}
        QTest::addColumn<QList<int>>("expected");

        QTest::newRow("quiet machine keeps every thread")
            << 4 << QList<QList<double>>{{0, 0.5, 0.01}, {1, 0.5, 0.05}, {9, 0.5, 0.07}} << QList<int>{4, 4, 4};
        QTest::newRow("a busy machine sheds one thread a pass, never the last")
            << 3 << QList<QList<double>>{{0, 0.5, 0.2}, {1, 0.5, 0.2}, {2, 0.5, 0.3}} << QList<int>{2, 1, 1};
        QTest::newRow("a short pass says nothing") << 2 << QList<QList<double>>{{0, 0.01, 0.01}} << QList<int>{2};
        QTest::newRow("quiet again: one more thread after a while")
            << 2 << QList<QList<double>>{{0, 0.5, 0.3}, {1, 0.5, 0.0}, {5, 0.5, 0.0}, {6, 0.5, 0.0}}
            << QList<int>{1, 1, 2, 2};
        QTest::newRow("still busy with one thread: it stays one")
            << 2 << QList<QList<double>>{{0, 0.5, 0.3}, {5, 0.5, 0.3}, {10, 0.5, 0.3}} << QList<int>{1, 1, 1};
        QTest::newRow("the thread tried again is busy: back down")
            << 2 << QList<QList<double>>{{0, 0.5, 0.3}, {5, 0.5, 0.0}, {6, 0.5, 0.2}} << QList<int>{1, 2, 1};
    }

    void followsTheMachine()
    {
        QFETCH(int, maxThreads);
        QFETCH(QList<QList<double>>, passes);
        QFETCH(QList<int>, expected);

        PassThreads threads(maxThreads);
        QCOMPARE(threads.current(), maxThreads);
        const auto start = PassThreads::Clock::now();
        for (qsizetype i = 0; i < passes.size(); ++i) {
            const auto at =
                start
                + std::chrono::duration_cast<PassThreads::Clock::duration>(std::chrono::duration<double>(passes[i][0]));
            threads.record(threads.current(), passes[i][1], passes[i][2], at);
            QCOMPARE(threads.current(), expected[i]);
        }
    }
};

QTEST_GUILESS_MAIN(TestPassThreads)
#include "tst_pass_threads.moc"
