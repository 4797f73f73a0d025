#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

struct whisper_context;

// A loaded speech model. Sessions and file transcriptions hold it while they use it; it is
// freed when the last holder lets go.
class LoadedWhisperModel {
public:
    LoadedWhisperModel(QString path, qint64 fileBytes, whisper_context* context);
    ~LoadedWhisperModel();
    LoadedWhisperModel(const LoadedWhisperModel&) = delete;
    LoadedWhisperModel& operator=(const LoadedWhisperModel&) = delete;

    const QString& path() const { return _path; }
    qint64 fileBytes() const { return _fileBytes; }
    whisper_context* context() const { return _context; }

private:
    QString _path;
    qint64 _fileBytes;
    whisper_context* _context;
};

// Loads a model once and keeps it: the warm-up's load serves the next dictation. Keyed by path
// and by the file's size and modification time, so a replaced file is loaded anew. Loading
// another model keeps the old one until the new one has loaded. Thread-safe; concurrent
// requests for the same model wait for one load.
class WhisperModelCache {
public:
    // Says what is wrong with a file before it is loaded, or nothing.
    using FileCheck = std::function<std::optional<QString>(const QString& path)>;
    // Files are checked with this before every load (set before the first).
    void setFileCheck(FileCheck check) { _fileCheck = std::move(check); }

    // Fails with a TranscriptionException: "Model file not found: <path>" when there is no file,
    // "Failed to load model: <why>" when the file cannot be loaded.
    std::shared_ptr<LoadedWhisperModel> acquire(const QString& path);

private:
    mutable std::mutex _mutex;
    std::shared_ptr<LoadedWhisperModel> _model;
    qint64 _size = -1;
    QDateTime _modified;
    FileCheck _fileCheck;
};
