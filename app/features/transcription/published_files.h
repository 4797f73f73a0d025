#pragma once

#include "features/transcription/whisper_model_downloader.h"

#include <QString>

#include <functional>
#include <optional>

// Whether a file in the model folder is the published one: its size and SHA-256 match the
// file's pin. Reading a model of gigabytes takes seconds, so a check that passed is remembered
// beside the file ("<file>.verified": the size and the modification and change times the file
// had, and the hash) and holds until the file changes. Blocking: for workers.
namespace published_files {

using FilePin = WhisperModelDownloader::FilePin;

// Remembers that the file as it is now matches the pin (a download that just checked it).
// False when the record could not be written (the next load checks the file again).
bool remember(const QString& path, const FilePin& pin);
// Nothing when the file matches, from the record or by reading it (the match is remembered);
// otherwise what is wrong, in words for the user.
std::optional<QString> problem(const QString& path, const FilePin& pin);
// Drops the record (the file is deleted).
void forget(const QString& path);

// The check the engine runs before it loads a file of the model folder: the speech models by
// their catalogue pins and the voice-activity model by its own. A file of another name is not
// one of ours and is refused.
std::function<std::optional<QString>(const QString& path)> catalogueCheck();

} // namespace published_files
