#include "live_transcript.h"

#include "features/dictation/non_speech_detection.h"

#include <algorithm>

QString LiveTranscript::comparable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    bool space = false;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            if (space && !out.isEmpty())
                out.append(QLatin1Char(' '));
            out.append(c.toLower());
            space = false;
        } else if (c.isSpace()) {
            space = true;
        }
    }
    return out;
}

void LiveTranscript::commit(const Segment& segment)
{
    const QString text = segment.text.trimmed();
    // Markers for silence or noise carry no words: their audio leaves the window, their text
    // stays out of the transcript.
    if (!text.isEmpty() && !non_speech::matchesMarkerRules(text))
        _committed.append(text);
}

qint64 LiveTranscript::applyPass(const QVector<Segment>& segments, qint64 windowSamples)
{
    const qint64 committable = windowSamples - _limits.guardSamples;
    qsizetype agreed = 0;
    while (agreed < segments.size() && agreed < _previous.size()
           && segments[agreed].endSample <= committable
           && comparable(segments[agreed].text) == comparable(_previous[agreed].text))
        ++agreed;

    if (windowSamples > _limits.maxWindowSamples) {
        qsizetype forced = 0;
        while (forced < segments.size() - 1 && segments[forced].endSample <= committable)
            ++forced;
        agreed = std::max(agreed, forced);
    }

    qint64 cut = 0;
    for (qsizetype i = 0; i < agreed; ++i) {
        commit(segments[i]);
        cut = std::clamp<qint64>(segments[i].endSample, cut, windowSamples);
    }

    _previous.clear();
    _tentative.clear();
    for (qsizetype i = agreed; i < segments.size(); ++i) {
        _previous.append({segments[i].text, segments[i].endSample - cut});
        const QString text = segments[i].text.trimmed();
        if (!text.isEmpty() && !non_speech::matchesMarkerRules(text))
            _tentative.append(text);
    }
    return cut;
}

void LiveTranscript::commitAll(const QVector<Segment>& segments)
{
    for (const Segment& segment : segments)
        commit(segment);
    _previous.clear();
    _tentative.clear();
}

QString LiveTranscript::committedText() const
{
    return _committed.join(QLatin1Char(' '));
}

QString LiveTranscript::fullText() const
{
    return (_committed + _tentative).join(QLatin1Char(' '));
}

QString LiveTranscript::prompt(int maxCharacters) const
{
    const QString text = committedText();
    if (text.size() <= maxCharacters)
        return text;
    // Start at a word boundary.
    const qsizetype start = text.indexOf(QLatin1Char(' '), text.size() - maxCharacters);
    return start < 0 ? text.right(maxCharacters) : text.mid(start + 1);
}
