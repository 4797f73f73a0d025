/*
 * Scores a transcript against a reference by edit distance over whole words, after putting both
 * through the same normalisation so that only word differences count.
 */
#include "word_error_rate.h"

#include "features/transcription/engine/live_transcript.h"

#include <algorithm>
#include <vector>

QStringList scoringWords(const QString& text)
{
    return LiveTranscript::comparable(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

double wordErrorRate(const QString& reference, const QString& hypothesis)
{
    const QStringList ref = scoringWords(reference);
    const QStringList hyp = scoringWords(hypothesis);
    // Avoids dividing by zero: two empty texts score 0, extra words against nothing score 1.
    if (ref.isEmpty())
        return hyp.isEmpty() ? 0.0 : 1.0;
    std::vector<int> previous(size_t(hyp.size()) + 1), current(size_t(hyp.size()) + 1);
    for (qsizetype j = 0; j <= hyp.size(); ++j)
        previous[size_t(j)] = int(j);
    for (qsizetype i = 1; i <= ref.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= hyp.size(); ++j) {
            const int substitution = previous[size_t(j - 1)] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
            current[size_t(j)] = std::min({substitution, previous[size_t(j)] + 1, current[size_t(j - 1)] + 1});
        }
        std::swap(previous, current);
    }
    // The last swap left the finished row in previous. Rates can exceed 1: reference "a",
    // hypothesis "a b c" gives 2 / 1.
    return double(previous[size_t(hyp.size())]) / double(ref.size());
}
