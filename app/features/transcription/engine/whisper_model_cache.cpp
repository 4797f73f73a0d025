/*
 * Keeps the most recently loaded speech model and hands it out by shared pointer. acquire holds
 * the mutex for the whole load, so a second caller waits and then finds the model ready. The
 * stored model is replaced as the last step, so a failed check or load leaves the earlier one in
 * place.
 */
#include "whisper_model_cache.h"

#include "core/foundation/app_exceptions.h"
#include "core/foundation/dev_log.h"
#include "features/transcription/engine/engine_backends.h"
#include "features/transcription/engine/ggml_model_check.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <whisper.h>

// Takes over the context, which the destructor frees; the caller must not free it as well.
LoadedWhisperModel::LoadedWhisperModel(QString path, qint64 fileBytes, whisper_context* context)
    : _path(std::move(path)), _fileBytes(fileBytes), _context(context)
{
}

LoadedWhisperModel::~LoadedWhisperModel()
{
    whisper_free(_context);
}

std::shared_ptr<LoadedWhisperModel> WhisperModelCache::acquire(const QString& path)
{
    std::lock_guard lock(_mutex);

    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw TranscriptionException(QStringLiteral("Model file not found: ") + path);
    // Paths are compared as text, so the same file under another spelling is loaded again.
    if (_model && _model->path() == path && _size == info.size() && _modified == info.lastModified())
        return _model;

    if (_fileCheck) {
        if (const auto problem = _fileCheck(path))
            throw TranscriptionException(QStringLiteral("Failed to load model: ") + *problem);
    }
    if (const auto problem = checkGgmlWhisperModel(path))
        throw TranscriptionException(QStringLiteral("Failed to load model: ") + *problem + QStringLiteral(" (") + path
                                     + QLatin1Char(')'));

    if (const auto problem = ensureEngineBackends())
        throw TranscriptionException(QStringLiteral("Failed to load model: ") + *problem);

    QElapsedTimer timer;
    timer.start();
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    // The context is created without a working state, so several passes can share it, each with a
    // whisper_state of its own.
    whisper_context* context = whisper_init_from_file_with_params_no_state(path.toLocal8Bit().constData(), params);
    if (!context)
        throw TranscriptionException(QStringLiteral("Failed to load model: the engine could not read ") + path);

    _model = std::make_shared<LoadedWhisperModel>(path, info.size(), context);
    _size = info.size();
    _modified = info.lastModified();
    devlog::write(QStringLiteral("Speech model loaded in %1 ms: %2").arg(timer.elapsed()).arg(path));
    return _model;
}
