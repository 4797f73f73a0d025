#pragma once

#include <QString>

#include <vector>

// Reads a WAV file of 16 kHz signed 16-bit PCM (channels are mixed down to mono) into samples
// scaled to -1..1. Fails with a TranscriptionException naming what is wrong.
std::vector<float> readWav16kMono(const QString& path);

// Appends little-endian signed 16-bit samples to a float buffer.
void appendPcm16(std::vector<float>& samples, const char* bytes, size_t count);
