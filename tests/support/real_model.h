#pragma once

#include "features/transcription/engine/whisper_engine.h"

#include <QFile>
#include <QString>
#include <QThread>

#include <algorithm>
#include <vector>

// The real tiny.en model that scripts/fetch-test-model.sh provides, and jfk.wav to play into it.
namespace real_model {

inline QString path()
{
    return qEnvironmentVariable("ONDRELIS_TEST_MODEL", QStringLiteral(ONDRELIS_TEST_MODEL));
}

// The real multilingual base model that `scripts/fetch-model.sh base` provides.
inline QString multilingualPath()
{
    return qEnvironmentVariable("ONDRELIS_TEST_MULTILINGUAL_MODEL", QStringLiteral(ONDRELIS_TEST_MULTILINGUAL_MODEL));
}

inline QString missingReason()
{
    return QStringLiteral("the real tiny.en model is missing at %1: run scripts/fetch-test-model.sh").arg(path());
}

inline QString jfkWav()
{
    return QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/jfk.wav");
}

// jfk.wav's samples as 16-bit PCM, without the header.
inline QByteArray jfkPcm()
{
    QFile wav(jfkWav());
    return wav.open(QIODevice::ReadOnly) ? wav.readAll().mid(44) : QByteArray();
}

// whisper.cpp's voice-activity model (Silero) from the shared fixtures.
inline QString voiceActivityModel()
{
    return QStringLiteral(ONDRELIS_FIXTURES_DIR "/whisper/ggml-silero-v6.2.0.bin");
}

inline QString jfkReference()
{
    return QStringLiteral(
        "and so my fellow americans ask not what your country can do for you ask what you can do for your country");
}

// Words inserted, deleted or replaced between two comparable texts.
inline int wordErrors(const QString& text, const QString& reference)
{
    const QStringList a = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList b = reference.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (qsizetype i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Pushes audio in chunks at five times real speed, so that passes run while it arrives.
inline void playInto(WhisperEngine& engine, int session, const QByteArray& pcm, int chunkBytes)
{
    for (qsizetype offset = 0; offset < pcm.size(); offset += chunkBytes) {
        engine.push(session, pcm.mid(offset, chunkBytes));
        QThread::msleep(chunkBytes / 32 / 5);
    }
}

} // namespace real_model
