#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A word of a recording and when it ends, in seconds from the start of the recording.
struct TimedWord {
    QString word;
    double end;
};

// When each word ends in the recording (16 kHz mono samples), from a whole-file pass with
// word-level segments. Words as `scoringWords` gives them.
std::vector<TimedWord> wordTimeline(const QString& modelPath, const std::vector<float>& samples);

// Indices of timeline words that a text covers, by longest common subsequence; a word that
// occurs more than once is matched to its earliest place.
std::vector<size_t> coveredWords(const std::vector<TimedWord>& timeline, const QStringList& text);
