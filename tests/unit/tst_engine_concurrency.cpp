#include "features/transcription/engine/live_transcript.h"
#include "features/transcription/engine/whisper_engine.h"
#include "support/real_model.h"

#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>

// Pushes and polls for one live session from several threads at once, while recognition
// passes run on the session's worker. The thread-sanitizer build runs this test.
class TestEngineConcurrency : public QObject {
    Q_OBJECT
private:
    QString _model;
    QByteArray _jfkPcm;
    std::unique_ptr<WhisperEngine> _engine;

private Q_SLOTS:
    void initTestCase()
    {
        _model = real_model::path();
        if (!QFile::exists(_model))
            QSKIP(qPrintable(real_model::missingReason()));
        _jfkPcm = real_model::jfkPcm();
        QVERIFY(!_jfkPcm.isEmpty());
        _engine = std::make_unique<WhisperEngine>();
    }

    void concurrentPushesAndPolls()
    {
        const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
        std::atomic<bool> done{false};
        std::atomic<int> polls{0};
        std::vector<std::thread> pollers;
        for (int i = 0; i < 2; ++i) {
            pollers.emplace_back([&] {
                while (!done) {
                    if (_engine->poll(session).error.isEmpty())
                        ++polls;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
        // The two halves come from two different threads, one after the other.
        const QByteArray firstHalf = _jfkPcm.left(_jfkPcm.size() / 2 + 1);
        const QByteArray secondHalf = _jfkPcm.mid(firstHalf.size());
        std::thread([&] { real_model::playInto(*_engine, session, firstHalf, 1601); }).join();
        std::thread([&] { real_model::playInto(*_engine, session, secondHalf, 1601); }).join();
        const QString text = _engine->stop(session);
        done = true;
        for (auto& t : pollers)
            t.join();
        _engine->close(session);
        QVERIFY(polls > 10);
        // Audio lost or mixed up between the threads would cost whole phrases. A word or two
        // may differ: when the stop lands on a commit under way, it decodes everything since the
        // last commit, whose fallback decodes at higher temperatures vary with the pass's threads.
        const QString comparable = LiveTranscript::comparable(text);
        QVERIFY2(real_model::wordErrors(comparable, real_model::jfkReference()) <= 2, qPrintable(comparable));
    }

    void closingWhileAPassRuns()
    {
        // Closing must interrupt the worker cleanly, whatever it is doing.
        for (int i = 0; i < 3; ++i) {
            const int session = _engine->openLiveSession(_model, QStringLiteral("en"), false);
            _engine->push(session, _jfkPcm.left(16000 * 2 * 4));
            QThread::msleep(50 + 100 * i);
            _engine->close(session);
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineConcurrency)
#include "tst_engine_concurrency.moc"
