#pragma once

#include <QString>

// Recognises the markers a speech engine writes instead of words when it hears no speech:
// bracketed tags for blank audio, music, applause and the like. Lengths are UTF-16 code units.
namespace non_speech {

// Trimmed, lower case, leading brackets and bars removed, at most one closing character
// (bracket, bar, blank or full stop) removed from the end.
QString normalise(const QString& text);

// The marker-word rules shared by the live and the final test: empty after normalising, a
// marker word, or a short text holding "blank_audio", "nospeech" or "no_speech".
bool matchesMarkerRules(const QString& text);

// True when the text is nothing but bracketed sound captions ("[Music] [Applause]"), music
// signs and punctuation.
bool isCaptionOnly(const QString& text);

// The full test applied to final transcripts: the marker rules, then the caption test.
bool isNoSpeechMarker(const QString& text);

} // namespace non_speech
