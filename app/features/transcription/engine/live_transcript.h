#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// The transcript of a live session as it grows. Text that two consecutive recognition passes
// agree on is committed, and its audio leaves the window that is decoded again, so a pass
// never works on more than a bounded window however long the dictation runs.
class LiveTranscript {
public:
    // One segment of a pass, its end in samples from the start of the window the pass decoded.
    struct Segment {
        QString text;
        qint64 endSample = 0;
    };

    struct Limits {
        // Segments ending this close to the window's end are never committed: their last word
        // may still be cut.
        qint64 guardSamples = 16000;
        // Beyond this window length every segment but the last is committed even without
        // agreement, to keep passes short.
        qint64 maxWindowSamples = 16000 * 20;
    };

    LiveTranscript() = default;
    explicit LiveTranscript(Limits limits) : _limits(limits) {}

    // Records a pass over a window of the given length. Returns how many samples at the start
    // of the window are committed now and must leave it.
    qint64 applyPass(const QVector<Segment>& segments, qint64 windowSamples);

    // Records the last pass of the session: everything it found is committed.
    void commitAll(const QVector<Segment>& segments);

    QString committedText() const;
    // Committed text followed by what the latest pass found after it.
    QString fullText() const;
    // The end of the committed text, to steer the next pass.
    QString prompt(int maxCharacters = 220) const;

    // Text compared between passes: lower case, letters, digits and single spaces.
    static QString comparable(const QString& text);

private:
    void commit(const Segment& segment);

    Limits _limits;
    QStringList _committed;
    QVector<Segment> _previous;
    QStringList _tentative;
};
