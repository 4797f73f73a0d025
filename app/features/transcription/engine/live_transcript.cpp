/*
 * Holds a transcript as a list of pieces in spoken order, settled ones in front and provisional
 * ones behind, plus the tentative text of the latest pass. The cut and split methods only compute
 * a position in samples from the window's start and change no state. Text enters through commit()
 * as a provisional piece, and settle() later merges the first provisional pieces into one settled
 * piece. Each text is stripped of words it shares with the text before it, when it is stored or,
 * for the tentative text, when fullText() joins it on. The prompts are the ends of the same joined
 * text.
 */
#include "live_transcript.h"

#include "features/transcription/non_speech_detection.h"

#include <QRegularExpression>

#include <algorithm>

QString LiveTranscript::comparable(const QString& text)
{
    // A space is remembered and written only before the next letter or digit, so the result has no
    // leading, trailing or double spaces. Other characters vanish without separating: "Well-known,
    // yes" becomes "wellknown yes".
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

namespace {

// Bracketed or starred annotations inside a text ("[rear]", "(laughs)", "*sighs*") and music
// signs: whisper writes them for sounds, never for words.
QString withoutAnnotations(const QString& text)
{
    // Each bracket or star needs its closing partner to match, so a lone "(" stays in the text.
    static const QRegularExpression annotation(QStringLiteral("\\[[^\\]]*\\]|\\([^)]*\\)|\\*[^*]*\\*|[♪♫]"));
    if (!text.contains(annotation))
        return text;
    // The replacement is a space, not nothing, so that "left[rear]right" does not fuse into one
    // word; simplified() then collapses the extra spaces.
    return QString(text).replace(annotation, QStringLiteral(" ")).simplified();
}

} // namespace

QString LiveTranscript::withoutOverlap(const QString& before, const QString& next)
{
    // At most eight words are compared, so the end of a long text is enough.
    const QStringList tail = comparable(before.right(400)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList words = next.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const qsizetype most = std::min<qsizetype>({tail.size(), words.size(), 8});
    // Tries the longest overlap first. With "we went to the" before and "to the shop" next, k = 3
    // compares "to the shop" with "went to the" and fails; k = 2 finds "to the" on both sides and
    // "shop" is returned.
    for (qsizetype k = most; k >= 1; --k) {
        QStringList head;
        for (qsizetype i = 0; i < k; ++i)
            head.append(comparable(words[i]));
        // A word of pure punctuation compares as an empty string, which the tail never contains,
        // so no match spans a free-standing dash.
        if (head.join(QLatin1Char(' ')).isEmpty() || head != tail.mid(tail.size() - k))
            continue;
        // One short word ("the", "a") at a seam is as likely said twice as heard twice.
        if (k == 1 && head.first().size() < 5)
            continue;
        // The words kept retain their own case and punctuation; if all of them overlap, the result
        // is empty.
        return words.mid(k).join(QLatin1Char(' '));
    }
    return next.trimmed();
}

QString LiveTranscript::speechOnly(const QStringList& segmentTexts)
{
    QStringList kept;
    for (const QString& segment : segmentTexts) {
        // Annotations go first, so a segment holding only "[rear]" becomes empty and is dropped
        // below.
        const QString text = withoutAnnotations(segment.trimmed());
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
            // The range applies to the pause, not to the segment's end, because the pause is where
            // the cut falls. By the default limits an 8 s window allows centres from 64000 to
            // 112000; a segment end at 90000 with a pause at 93000 is 3000 samples off, within the
            // 4800 allowed, and gives a cut at 93000.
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

std::optional<std::pair<qsizetype, qint64>>
LiveTranscript::splitAtSegmentEnd(const QList<Segment>& segments, qint64 windowSamples,
                                  const std::vector<float>& frameLevels) const
{
    if (windowSamples <= _limits.hardWindowSamples)
        return std::nullopt;
    constexpr qint64 kFrame = 160;
    constexpr qint64 kReach = 16000 / 4;
    const qint64 earliest = _limits.minChunkSamples;
    const qint64 latest = windowSamples - _limits.guardSamples;
    for (qsizetype k = segments.size() - 1; k > 0; --k) {
        const qint64 end = segments[k - 1].endSample;
        if (end < earliest || end > latest)
            continue;
        const qint64 from = std::max(earliest, end - kReach) / kFrame;
        // The bound by frameLevels.size() keeps the search inside the vector; with no levels the
        // range is empty and the segment is skipped. For an end at 100000, frames 600 to 649 are
        // searched, and a quietest frame 620 gives its middle, 99280.
        const qint64 to = std::min({latest, end + kReach, qint64(frameLevels.size()) * kFrame}) / kFrame;
        if (from >= to)
            continue;
        const auto quietest = std::min_element(frameLevels.begin() + from, frameLevels.begin() + to);
        return std::make_pair(k, qint64(quietest - frameLevels.begin()) * kFrame + kFrame / 2);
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
        // Lengths are capped at 4000 samples and ties go to the later pause, which relies on the
        // pauses being in order. Of lengths 3000, 5000 and 4500 the last wins, since both long
        // ones count as 4000.
        if (!best || std::min(pause.length, kSentencePause) >= std::min(best->length, kSentencePause))
            best = &pause;
    }
    if (best)
        return best->centre;
    // Between the soft and the hard limit a window without a usable pause is left to grow.
    if (windowSamples <= _limits.hardWindowSamples || frameLevels.empty())
        return std::nullopt;
    constexpr qint64 kFrame = 160;
    const size_t first = size_t(std::max<qint64>(0, earliest / kFrame));
    // Clamped to zero before the cast: latest is negative when the window is shorter than the
    // guard, and would turn into a huge size_t.
    const size_t last = std::min(frameLevels.size(), size_t(std::max<qint64>(0, latest / kFrame)));
    if (first >= last)
        return std::nullopt;
    const auto quietest =
        std::min_element(frameLevels.begin() + qsizetype(first), frameLevels.begin() + qsizetype(last));
    return qint64(quietest - frameLevels.begin()) * kFrame + kFrame / 2;
}

void LiveTranscript::commit(const QString& text, qint64 samples)
{
    // A piece is appended even when its text is empty, so that its samples still count as
    // provisional audio.
    _pieces.append({withoutOverlap(committedText(), text.trimmed()), samples, false});
}

void LiveTranscript::setTentative(const QString& text)
{
    // Overlap is not removed here but in fullText(), since the committed text may change before
    // the next pass.
    _tentative = text.trimmed();
}

qsizetype LiveTranscript::_firstProvisional() const
{
    // Relies on settled pieces forming an unbroken run at the front: commit() only appends behind
    // them and settle() inserts right after them.
    qsizetype first = 0;
    while (first < _pieces.size() && _pieces[first].settled)
        ++first;
    return first;
}

qint64 LiveTranscript::provisionalSamples() const
{
    qint64 samples = 0;
    for (qsizetype i = _firstProvisional(); i < _pieces.size(); ++i)
        samples += _pieces[i].samples;
    return samples;
}

std::pair<qsizetype, qint64> LiveTranscript::provisionalSpan(qint64 maxSamples) const
{
    const qsizetype first = _firstProvisional();
    qsizetype count = 0;
    qint64 samples = 0;
    for (qsizetype i = first; i < _pieces.size(); ++i) {
        // The first piece is taken whatever its length, so one longer than maxSamples cannot block
        // progress. Pieces of 5, 6 and 7 s with a maximum of 12 s yield two pieces and 11 s.
        if (count > 0 && samples + _pieces[i].samples > maxSamples)
            break;
        samples += _pieces[i].samples;
        ++count;
    }
    return {count, samples};
}

void LiveTranscript::settle(qsizetype count, const QString& text)
{
    const qsizetype first = _firstProvisional();
    // A count beyond the provisional pieces is cut down to them; with none left, the call changes
    // nothing.
    count = std::min(count, _pieces.size() - first);
    if (count <= 0)
        return;
    qint64 samples = 0;
    for (qsizetype i = first; i < first + count; ++i)
        samples += _pieces[i].samples;
    // The pieces become one at the same index: settling two of [settled, a, b, c] leaves [settled,
    // new, c]. The new text is checked for overlap against settled text only.
    _pieces.remove(first, count);
    _pieces.insert(first, {withoutOverlap(_textBefore(first), text.trimmed()), samples, true});
    // The piece after it was joined to the old text: the seam is checked again.
    if (first + 1 < _pieces.size())
        _pieces[first + 1].text = withoutOverlap(_textBefore(first + 1), _pieces[first + 1].text);
}

QString LiveTranscript::provisionalText(qsizetype count) const
{
    const qsizetype first = _firstProvisional();
    return _join(_pieces.mid(first), count);
}

QString LiveTranscript::_join(const QList<Piece>& pieces, qsizetype count)
{
    QStringList texts;
    // Empty pieces are skipped so that no double space appears, and a count past the end means the
    // whole list.
    for (qsizetype i = 0; i < count && i < pieces.size(); ++i) {
        if (!pieces[i].text.isEmpty())
            texts.append(pieces[i].text);
    }
    return texts.join(QLatin1Char(' '));
}

QString LiveTranscript::_textBefore(qsizetype index) const
{
    return _join(_pieces, index);
}

QString LiveTranscript::committedText() const
{
    return _join(_pieces, _pieces.size());
}

QString LiveTranscript::fullText() const
{
    const QString committed = committedText();
    // The tentative text may repeat the committed end entirely; it is then empty and the committed
    // text stands alone.
    const QString tentative = withoutOverlap(committed, _tentative);
    if (tentative.isEmpty())
        return committed;
    if (committed.isEmpty())
        return tentative;
    return committed + QLatin1Char(' ') + tentative;
}

namespace {

// The end of a text, starting at a word boundary.
QString endOf(const QString& text, int maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    // "one two three" with a limit of 6 is searched from index 7, finds the space there and gives
    // "three". The result never exceeds the limit; without a space it may start inside a word.
    const qsizetype start = text.indexOf(QLatin1Char(' '), text.size() - maxCharacters);
    return start < 0 ? text.right(maxCharacters) : text.mid(start + 1);
}

} // namespace

QString LiveTranscript::settledPrompt(int maxCharacters) const
{
    // Provisional text is left out, because it is what the new decoding will replace.
    return endOf(_textBefore(_firstProvisional()), maxCharacters);
}

QString LiveTranscript::prompt(int maxCharacters) const
{
    return endOf(committedText(), maxCharacters);
}
