/*
 * Hands the model to WhisperGgmlModelHelper and awaits its answer, keeping no state.
 */
#include "whisper_model_checker.h"

#include "features/transcription/whisper_ggml_model_helper.h"

QCoro::Task<bool> WhisperModelCheckerImpl::modelExists(SpeechModel model)
{
    co_return co_await WhisperGgmlModelHelper::modelExists(std::move(model));
}
