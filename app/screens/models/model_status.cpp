#include "model_status.h"

#include "features/models/model_formatting.h"
#include "features/transcription/whisper_ggml_model_helper.h"

namespace {

QString estimatedSize(const QString& modelName)
{
    return model_formatting::bytes(WhisperGgmlModelHelper::estimatedModelSizeBytes(modelName));
}

// The file's name for a catalogue model, the stored name otherwise.
QString fileName(const QString& modelName)
{
    return WhisperGgmlModelHelper::find(modelName) ? WhisperGgmlModelHelper::modelFileName(modelName) : modelName;
}

} // namespace

ModelStatus::Page ModelStatus::page() const
{
    if (downloading)
        return Page::downloading;
    return present ? Page::ready : Page::missing;
}

QString ModelStatus::line(const QString& modelName) const
{
    const QString file = fileName(modelName);
    switch (page()) {
    case Page::downloading: return QStringLiteral("Downloading ") + file + QStringLiteral("…");
    case Page::ready:
        return QStringLiteral("Model ") + file + QStringLiteral(" is ready")
               + (installedSize ? QStringLiteral(" (") + model_formatting::bytes(*installedSize) + QLatin1Char(')')
                                : QString())
               + QLatin1Char('.');
    case Page::missing:
        return WhisperGgmlModelHelper::find(modelName) ? QStringLiteral("Model ") + file + QStringLiteral(" not found.")
                                                       : QStringLiteral("Choose a size above to download a model.");
    }
    return QString();
}

QString ModelStatus::configuration(const QString& modelName) const
{
    if (!WhisperGgmlModelHelper::find(modelName))
        return QStringLiteral("The stored model “%1” is not one Quillora offers: choose a language and a size.")
            .arg(modelName);
    const QString file = WhisperGgmlModelHelper::modelFileName(modelName);
    return installedSize ? QStringLiteral("Installed: ") + model_formatting::bytes(*installedSize)
                               + QStringLiteral(" • File: ") + file
                         : QStringLiteral("Estimated download: ≈") + estimatedSize(modelName)
                               + QStringLiteral(" • File: ") + file;
}

QString ModelStatus::sizeChoice(const QString& label, const QString& modelName)
{
    return label + QStringLiteral(" (≈") + estimatedSize(modelName) + QLatin1Char(')');
}
