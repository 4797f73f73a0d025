#pragma once

#include <QString>

#include <optional>

// Walks a whisper.cpp model file (GGML format) without loading it: header, mel filters,
// vocabulary and every tensor's header and extent. Answers why the file cannot be a model
// (wrong magic, cut short, no tensors, absurd sizes), or nothing when its structure is sound.
// A damaged file is refused here, before the engine ever reads it.
std::optional<QString> checkGgmlWhisperModel(const QString& path);
