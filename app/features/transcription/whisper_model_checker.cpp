#include "whisper_model_checker.h"

#include "features/transcription/whisper_ggml_model_helper.h"

QCoro::Task<bool> WhisperModelCheckerImpl::modelExists(QString modelName)
{
    co_return co_await WhisperGgmlModelHelper::modelExists(modelName);
}
