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
//
// Committed pieces are provisional: decoded from a short window, they are decoded again later
// with long windows and the text before them (as a whole-file transcription would), and that
// text replaces theirs for good. Where two texts meet, words that both carry (a phrase heard on
// both sides of a cut) are written once.
class LiveTranscript {
public:
    struct Limits {
        // Past this window length, the window is cut at a pause.
        qint64 softWindowSamples = 16000 * 7;
        // Past this length, between two words even without a pause.
        qint64 hardWindowSamples = 16000 * 14;
        // A committed piece is at least this long (it is decoded again with more context later).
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

    // Where a pass over a window past its hard limit can be split when no pause confirms a
    // segment's end (speech without pauses): at the latest segment end between the shortest
    // piece and the guard, moved to the quietest 10 ms within a quarter second of it, the gap
    // between two words that the segment's timing only roughly places.
    std::optional<std::pair<qsizetype, qint64>> splitAtSegmentEnd(const QList<Segment>& segments, qint64 windowSamples,
                                                                  const std::vector<float>& frameLevels) const;

    // Appends the transcription of audio that has left the window (`samples` long), to be
    // decoded again later.
    void commit(const QString& text, qint64 samples = 0);
    // The transcription of the audio still in the window, from the latest pass.
    void setTentative(const QString& text);

    // Audio of the committed pieces not yet decoded again.
    qint64 provisionalSamples() const;
    // The provisional pieces to decode again together, from the first: as many as fit in
    // `maxSamples` (at least one). Yields how many and their audio's length.
    std::pair<qsizetype, qint64> provisionalSpan(qint64 maxSamples) const;
    // Replaces the first `count` provisional pieces by their text decoded again.
    void settle(qsizetype count, const QString& text);
    // The text of the first `count` provisional pieces.
    QString provisionalText(qsizetype count) const;

    QString committedText() const;
    // Committed text followed by the latest pass's text.
    QString fullText() const;
    // The end of the committed text, to steer the next pass.
    QString prompt(int maxCharacters = 200) const;
    // The end of the settled text, to steer decoding the provisional pieces again.
    QString settledPrompt(int maxCharacters = 200) const;

    // Text compared between transcripts: lower case, letters, digits and single spaces.
    static QString comparable(const QString& text);
    // The words of a pass's text with non-speech markers and bracketed annotations ("[rear]",
    // "(laughs)", "*sighs*") left out.
    static QString speechOnly(const QStringList& segmentTexts);
    static QString speechOnly(const QList<Segment>& segments);
    // `next` without its first words when the end of `before` already has them (two words or
    // more, or one long word), compared as `comparable` does.
    static QString withoutOverlap(const QString& before, const QString& next);

private:
    struct Piece {
        QString text;
        qint64 samples = 0;
        bool settled = false;
    };
    static QString _join(const QList<Piece>& pieces, qsizetype count);
    QString _textBefore(qsizetype index) const;
    qsizetype _firstProvisional() const;

    Limits _limits;
    QList<Piece> _pieces;
    QString _tentative;
};
