/*
 * Decides whether a transcript is a sound marker and not speech. Text is first normalised and
 * compared with known marker words; the caption test then looks at the raw text for bracketed
 * groups with nothing but blanks and punctuation around them. The two tests use separate word
 * lists, and isNoSpeechMarker accepts a match from either.
 */
#include "non_speech_detection.h"

#include <QRegularExpression>
#include <QSet>

namespace non_speech {
namespace {

// Measured after normalising. "blank_audio 5 s" has 15 units and counts as a marker; a long
// sentence that mentions the tag stays a transcript.
constexpr int kShortMarkerLimit = 24;

const QSet<QString>& markerWords()
{
    static const QSet<QString> words = {
        QStringLiteral("blank_audio"), QStringLiteral("blank-audio"), QStringLiteral("no_speech"),
        QStringLiteral("nospeech"),    QStringLiteral("no-speech"),   QStringLiteral("music"),
        QStringLiteral("applause"),    QStringLiteral("laughter"),    QStringLiteral("noise"),
        QStringLiteral("silence"),     QStringLiteral("inaudible"),
    };
    return words;
}

// Valid inside brackets only. "[background noise]" is a caption, but the bare words "background
// noise" are kept as speech, since markerWords lacks them.
const QSet<QString>& captionWords()
{
    static const QSet<QString> words = {
        QStringLiteral("music"),
        QStringLiteral("applause"),
        QStringLiteral("laughter"),
        QStringLiteral("noise"),
        QStringLiteral("silence"),
        QStringLiteral("inaudible"),
        QStringLiteral("background noise"),
    };
    return words;
}

QRegularExpression unicodePattern(const char* pattern)
{
    return QRegularExpression(QString::fromUtf8(pattern), QRegularExpression::UseUnicodePropertiesOption);
}

} // namespace

QString normalise(const QString& text)
{
    static const QRegularExpression leading = unicodePattern(R"(^[\[\(<\{|\s]+)");
    // No quantifier, so one character goes: "[Music]" becomes "music", but "[Music]." becomes
    // "music]". The caption test still recognises the second form.
    static const QRegularExpression trailing = unicodePattern(R"([\]\)>\}|\s\.]\z)");
    QString result = text.trimmed().toLower();
    result.remove(leading);
    result.remove(trailing);
    return result;
}

bool matchesMarkerRules(const QString& text)
{
    const QString normalised = normalise(text);
    // Reached by blank text and by empty brackets such as "[]".
    if (normalised.isEmpty())
        return true;
    if (markerWords().contains(normalised))
        return true;
    const bool isShort = normalised.size() <= kShortMarkerLimit;
    if (isShort && normalised.contains(QLatin1String("blank_audio")))
        return true;
    if (isShort && (normalised.contains(QLatin1String("nospeech")) || normalised.contains(QLatin1String("no_speech"))))
        return true;
    return false;
}

bool isCaptionOnly(const QString& text)
{
    static const QRegularExpression blanksAndMusicSigns = unicodePattern("[\\s\u266a\u266b]+");
    static const QRegularExpression group = unicodePattern(R"((\[[^\]]+\]|\([^\)]+\)))");
    static const QRegularExpression blanksAndPunctuation = unicodePattern(R"([\s\p{P}]+)");
    static const QRegularExpression openers = unicodePattern(R"(^[\[\(]+)");
    static const QRegularExpression closers = unicodePattern(R"([\]\)]+\z)");

    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    // remove changes the string in place, so it works on a copy; `trimmed` is needed again below.
    if (QString(trimmed).remove(blanksAndMusicSigns).isEmpty())
        return true;

    QStringList groups;
    for (auto it = group.globalMatch(trimmed); it.hasNext();)
        groups.append(it.next().captured(0));
    // Plain words without any bracketed group end here.
    if (groups.isEmpty())
        return false;

    // "[Music] [Applause]." leaves nothing outside the groups; "[Music] hello" leaves "hello" and
    // is speech.
    const QString outside = QString(trimmed).remove(group).remove(blanksAndPunctuation).toLower();
    if (!outside.isEmpty())
        return false;

    // One unknown caption is enough to keep the text: "[Music] [door]" is not caption-only.
    for (const QString& g : groups) {
        const QString inner = QString(g).remove(openers).remove(closers).trimmed().toLower();
        if (inner.isEmpty() || !captionWords().contains(inner))
            return false;
    }
    return true;
}

bool isNoSpeechMarker(const QString& text)
{
    return matchesMarkerRules(text) || isCaptionOnly(text);
}

} // namespace non_speech
