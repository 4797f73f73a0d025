#pragma once

#include <QString>
#include <QStringList>

#include "features/transcription/engine/speech_pauses.h"

#include <optional>
#include <vector>

// The transcript of a live session as it grows. Once the audio that is decoded again on every
// pass grows long, its older part is committed up to a pause in the speech (where a pause
// confirms a segment's end, or else by transcribing the part up to a pause on its own), and
// that audio leaves the window. A cut in a pause never splits a word, and a pass never works on
// more than a bounded window however long the dictation runs.
class LiveTranscript {
public:
    struct Limits {
        // Past this window length, the window is cut at a pause.
        qint64 softWindowSamples = 16000 * 7;
        // Past this length, at the quietest point if there is no pause.
        qint64 hardWindowSamples = 16000 * 20;
        // A committed piece is at least this long, so it is decoded with enough context.
        qint64 minChunkSamples = 16000 * 4;
        // The cut keeps at least this much of the newest audio in the window: its last word may
        // still be under way.
        qint64 guardSamples = 16000;
    };

    LiveTranscript() = default;
    explicit LiveTranscript(Limits limits) : _limits(limits) {}

    // Where to cut a window of the given length, if it is time to: once the window is past its
    // soft limit, the longest pause between the shortest piece and the guard (among pauses
    // long enough to end a sentence, the latest); past the hard limit, the quietest point there
    // if there is no pause. Frame levels are the window's 10 ms levels.
    std::optional<qint64> chooseCut(qint64 windowSamples, const std::vector<SpeechPause>& pauses,
                                    const std::vector<float>& frameLevels) const;

    // A segment of a pass: its text and where it ends, in samples from the window's start.
    struct Segment {
        QString text;
        qint64 endSample = 0;
    };

    // Where a pass over the whole window can be split: the latest segment end that has a pause
    // next to it, between the shortest piece and the guard. Yields how many segments lie before
    // the split and the pause to cut at.
    std::optional<std::pair<qsizetype, qint64>> splitAtPause(const QList<Segment>& segments, qint64 windowSamples,
                                                             const std::vector<SpeechPause>& pauses) const;

    // Appends the transcription of audio that has left the window.
    void commit(const QString& text);
    // The transcription of the audio still in the window, from the latest pass.
    void setTentative(const QString& text);

    QString committedText() const;
    // Committed text followed by the latest pass's text.
    QString fullText() const;
    // The end of the committed text, to steer the next pass.
    QString prompt(int maxCharacters = 200) const;

    // Text compared between transcripts: lower case, letters, digits and single spaces.
    static QString comparable(const QString& text);
    // The words of a pass's text with non-speech markers left out.
    static QString speechOnly(const QStringList& segmentTexts);
    static QString speechOnly(const QList<Segment>& segments);

private:
    Limits _limits;
    QStringList _committed;
    QString _tentative;
};
