/*
 * Times the words of a recording with a whisper pass on the CPU, and aligns such a timeline with a
 * text. A failure to load the model or run the pass shows only as an empty timeline.
 */
#include "word_timeline.h"

#include "features/transcription/engine/engine_backends.h"
#include "features/transcription/engine/whisper_engine.h"
#include "word_error_rate.h"

#include <whisper.h>

#include <algorithm>

std::vector<TimedWord> wordTimeline(const QString& modelPath, const std::vector<float>& samples)
{
    std::vector<TimedWord> words;
    if (ensureEngineBackends())
        return words;
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = false;
    whisper_context* ctx = whisper_init_from_file_with_params(modelPath.toLocal8Bit().constData(), contextParams);
    if (!ctx)
        return words;
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = WhisperEngine::threadCount();
    params.language = "en";
    params.token_timestamps = true;
    // Together with token timestamps and splitting on words, a limit of one character makes each
    // segment a single word.
    params.max_len = 1;
    params.split_on_word = true;
    params.print_progress = false;
    if (whisper_full(ctx, params, samples.data(), int(samples.size())) == 0) {
        for (int i = 0; i < whisper_full_n_segments(ctx); ++i) {
            // Whisper counts in hundredths of a second: 250 is 2.5 s. If a segment yields several
            // scoring words, they share this end.
            const double end = double(whisper_full_get_segment_t1(ctx, i)) / 100.0;
            for (const QString& w : scoringWords(QString::fromUtf8(whisper_full_get_segment_text(ctx, i))))
                words.push_back({w, end});
        }
    }
    whisper_free(ctx);
    return words;
}

std::vector<size_t> coveredWords(const std::vector<TimedWord>& timeline, const QStringList& text)
{
    const size_t n = timeline.size(), m = size_t(text.size());
    // table[i][j] is the longest common subsequence of timeline from i and text from j; the extra
    // zero row and column end the recursion.
    std::vector<std::vector<int>> table(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = n; i-- > 0;)
        for (size_t j = m; j-- > 0;)
            table[i][j] = timeline[i].word == text[qsizetype(j)] ? table[i + 1][j + 1] + 1
                                                                 : std::max(table[i + 1][j], table[i][j + 1]);
    std::vector<size_t> covered;
    // For timeline "a b c" and text "b c", skipping "a" keeps length 2 and skipping "b" only 1, so
    // the result is 1, 2.
    for (size_t i = 0, j = 0; i < n && j < m;) {
        if (timeline[i].word == text[qsizetype(j)]) {
            covered.push_back(i);
            ++i;
            ++j;
        } else if (table[i + 1][j] >= table[i][j + 1]) {
            ++i;
        } else {
            ++j;
        }
    }
    return covered;
}
