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

QString LiveTranscript::speechOnly(const QStringList& segmentTexts)
{
    QStringList kept;
    for (const QString& segment : segmentTexts) {
        const QString text = segment.trimmed();
        // Markers for silence or noise carry no words.
        if (!text.isEmpty() && !non_speech::matchesMarkerRules(text))
            kept.append(text);
    }
    return kept.join(QLatin1Char(' '));
}

QString LiveTranscript::speechOnly(const QList<Segment>& segments)
{
    QStringList texts;
    for (const Segment& segment : segments)
        texts.append(segment.text);
    return speechOnly(texts);
}

std::optional<std::pair<qsizetype, qint64>> LiveTranscript::splitAtPause(const QList<Segment>& segments,
                                                                         qint64 windowSamples,
                                                                         const std::vector<SpeechPause>& pauses) const
{
    // A pause this close to a segment's end is taken as that end: the pause shows where the
    // words really stop, the segment says which words lie before it.
    constexpr qint64 kTolerance = 16000 * 3 / 10;
    const qint64 earliest = _limits.minChunkSamples;
    const qint64 latest = windowSamples - _limits.guardSamples;
    // The last segment runs to the window's end and is never split off.
    for (qsizetype k = segments.size() - 1; k > 0; --k) {
        const qint64 end = segments[k - 1].endSample;
        const SpeechPause* best = nullptr;
        for (const SpeechPause& pause : pauses) {
            if (pause.centre < earliest || pause.centre > latest || std::abs(pause.centre - end) > kTolerance)
                continue;
            if (!best || std::abs(pause.centre - end) < std::abs(best->centre - end))
                best = &pause;
        }
        if (best)
            return std::make_pair(k, best->centre);
    }
    return std::nullopt;
}

std::optional<qint64> LiveTranscript::chooseCut(qint64 windowSamples, const std::vector<SpeechPause>& pauses,
                                                const std::vector<float>& frameLevels) const
{
    if (windowSamples <= _limits.softWindowSamples)
        return std::nullopt;
    // Pauses this long end sentences or clauses: cutting there costs the least context.
    constexpr qint64 kSentencePause = 16000 / 4;
    const qint64 earliest = _limits.minChunkSamples;
    const qint64 latest = windowSamples - _limits.guardSamples;
    const SpeechPause* best = nullptr;
    for (const SpeechPause& pause : pauses) {
        if (pause.centre > latest || pause.centre < earliest)
            continue;
        if (!best || std::min(pause.length, kSentencePause) >= std::min(best->length, kSentencePause))
            best = &pause;
    }
    if (best)
        return best->centre;
    if (windowSamples <= _limits.hardWindowSamples || frameLevels.empty())
        return std::nullopt;
    constexpr qint64 kFrame = 160;
    const size_t first = size_t(std::max<qint64>(0, earliest / kFrame));
    const size_t last = std::min(frameLevels.size(), size_t(std::max<qint64>(0, latest / kFrame)));
    if (first >= last)
        return std::nullopt;
    const auto quietest = std::min_element(frameLevels.begin() + qsizetype(first), frameLevels.begin() + qsizetype(last));
    return qint64(quietest - frameLevels.begin()) * kFrame + kFrame / 2;
}

void LiveTranscript::commit(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty())
        _committed.append(trimmed);
}

void LiveTranscript::setTentative(const QString& text)
{
    _tentative = text.trimmed();
}

QString LiveTranscript::committedText() const
{
    return _committed.join(QLatin1Char(' '));
}

QString LiveTranscript::fullText() const
{
    if (_tentative.isEmpty())
        return committedText();
    return (_committed + QStringList{_tentative}).join(QLatin1Char(' '));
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
