#pragma once

#include <QtGlobal>

#include <vector>

// The level of each 10 ms frame (160 samples at 16 kHz) of a stretch of audio.
std::vector<float> frameLevels(const std::vector<float>& samples);

struct SpeechPause {
    qint64 centre = 0; // sample index in the middle of the pause
    qint64 length = 0; // in samples
};

// Finds the pauses in a stretch of speech from its frame levels: runs of at least 80 ms whose
// level stays well below the speech around them, in order. Audio cut in a pause never splits a
// word.
std::vector<SpeechPause> findSpeechPauses(const std::vector<float>& levels);
