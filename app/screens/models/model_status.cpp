/*
 * Turns the model's file state into the page to show and its texts, with no access to disk or
 * widgets. The page is derived from the fields on each call, and the status line follows that
 * page, so the two cannot disagree.
 */
#include "model_status.h"

#include "features/models/model_formatting.h"

namespace {

// The file's name for a catalogue model, the stored name otherwise.
QString fileName(const SpeechModel& model)
{
    return model.known() ? model.fileName() : model.name();
}

} // namespace

// A running download wins over a file already present.
ModelStatus::Page ModelStatus::page() const
{
    if (downloading)
        return Page::downloading;
    return present ? Page::ready : Page::missing;
}

QString ModelStatus::line(const SpeechModel& model) const
{
    const QString file = fileName(model);
    switch (page()) {
    // Reading the optional is valid here, since this page is chosen only while it holds a model.
    // That model may differ from the one passed in.
    case Page::downloading: return QStringLiteral("Downloading ") + fileName(*downloading) + QStringLiteral("…");
    case Page::ready:
        return QStringLiteral("Model ") + file + QStringLiteral(" is ready")
               + (installedSize ? QStringLiteral(" (") + model_formatting::bytes(*installedSize) + QLatin1Char(')')
                                : QString())
               + QLatin1Char('.');
    case Page::missing:
        return model.known() ? QStringLiteral("Model ") + file + QStringLiteral(" not found.")
                             : QStringLiteral("Choose a size above to download a model.");
    }
    return QString();
}

// The installed size decides between the two texts, not the presence flag: a present file whose
// size could not be read still shows the estimate.
QString ModelStatus::configuration(const SpeechModel& model) const
{
    if (!model.known())
        return QStringLiteral("The stored model “%1” is not one Quillora offers: choose a language and a size.")
            .arg(model.name());
    const QString file = model.fileName();
    return installedSize ? QStringLiteral("Installed: ") + model_formatting::bytes(*installedSize)
                               + QStringLiteral(" • File: ") + file
                         : QStringLiteral("Estimated download: ≈") + model_formatting::bytes(model.expectedBytes())
                               + QStringLiteral(" • File: ") + file;
}

// Uses the same expected size as the configuration text, so both quote one estimate.
QString ModelStatus::sizeChoice(const QString& label, const SpeechModel& model)
{
    return label + QStringLiteral(" (≈") + model_formatting::bytes(model.expectedBytes()) + QLatin1Char(')');
}
