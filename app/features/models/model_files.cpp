/*
 * Binds each file operation of the models screen to a static function of the Whisper model helper;
 * the resulting struct holds no other state.
 */
#include "model_files.h"

#include "features/transcription/whisper_ggml_model_helper.h"

ModelFiles ModelFiles::fromCatalogue()
{
    ModelFiles files;
    files.exists = &WhisperGgmlModelHelper::modelExists;
    files.sizeBytes = &WhisperGgmlModelHelper::localModelSizeBytes;
    files.downloadedNames = &WhisperGgmlModelHelper::downloadedModelNames;
    files.download = &WhisperGgmlModelHelper::downloadModelWithProgress;
    files.remove = &WhisperGgmlModelHelper::deleteModel;
    return files;
}
