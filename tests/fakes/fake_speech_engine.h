#pragma once

#include "core/foundation/app_exceptions.h"
#include "features/transcription/speech_engine.h"

#include <QStringList>

#include <functional>

// A speech engine that records its calls and answers from a script the test sets up.
class FakeSpeechEngine : public SpeechEngine {
public:
    QStringList calls;
    QList<QByteArray> pushed;
    QList<LivePollResult> polls; // answered in order; the last one repeats
    QString finalText;
    std::function<void()> openError;
    std::function<void()> stopError;
    std::function<void()> closeError;
    std::function<void()> pushError;
    std::optional<QString> fileText = QStringLiteral("file text");
    std::function<void()> fileError;
    int nextSession = 7;
    // Sessions opened and not closed yet.
    int openSessions = 0;
    // Awaited before an open answers, when set.
    std::function<QCoro::Task<void>()> openWait;
    // Awaited after a close has closed its session, before it answers, when set.
    std::function<QCoro::Task<void>()> closeWait;

    QCoro::Task<int> openLiveSession(QString modelPath, QString language, bool translate) override
    {
        calls << QStringLiteral("open %1 %2 %3")
                     .arg(modelPath.section(QLatin1Char('/'), -1), language,
                          translate ? QStringLiteral("translate") : QStringLiteral("keep"));
        if (openWait)
            co_await openWait();
        if (openError)
            openError();
        ++openSessions;
        co_return nextSession;
    }
    QCoro::Task<void> push(int sessionId, QByteArray pcm) override
    {
        if (pushError)
            pushError();
        pushed << pcm;
        co_return;
    }
    QCoro::Task<LivePollResult> poll(int sessionId) override
    {
        calls << QStringLiteral("poll");
        if (polls.isEmpty())
            co_return LivePollResult{};
        co_return polls.size() > 1 ? polls.takeFirst() : polls.first();
    }
    QCoro::Task<QString> stop(int sessionId) override
    {
        calls << QStringLiteral("stop %1").arg(sessionId);
        if (stopError)
            stopError();
        co_return QString(finalText);
    }
    QCoro::Task<void> close(int sessionId) override
    {
        calls << QStringLiteral("close %1").arg(sessionId);
        if (closeError)
            closeError();
        --openSessions;
        if (closeWait)
            co_await closeWait();
    }
    QCoro::Task<std::optional<QString>> transcribeFile(QString wavPath, QString modelPath, QString language,
                                                       bool translate) override
    {
        calls << QStringLiteral("file %1").arg(modelPath.section(QLatin1Char('/'), -1));
        if (fileError)
            fileError();
        co_return std::optional<QString>(fileText);
    }
};
