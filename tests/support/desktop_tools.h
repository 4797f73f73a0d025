#pragma once

#include "features/transcription/published_files.h"
#include "features/transcription/whisper_ggml_model_helper.h"
#include "support/real_model.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Running the desktop session's command-line tools from a desktop test.
namespace desktop_tools {

// The tool's standard output, trimmed (empty when it did not finish within 10 s).
inline QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString xdotool(const QStringList& arguments)
{
    return run(QStringLiteral("xdotool"), arguments);
}

// Fills the session's profile so that the setup checklist is ready: the real test model in the
// model folder, Ollama as the provider (no key needed). False when a file could not be written.
inline bool writeReadyProfile()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/ondrelis/models");
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ondrelis");
    if (!QDir().mkpath(data) || !QDir().mkpath(config))
        return false;
    QFile::remove(data + QStringLiteral("/ggml-tiny.en.bin"));
    if (!QFile::link(real_model::path(), data + QStringLiteral("/ggml-tiny.en.bin")))
        return false;
    // The test model is converted from the same weights, not the published file byte for byte:
    // it is placed the way a download places a model, as checked.
    const SpeechModelEntry& tinyEn = SpeechModel::named(QStringLiteral("tiny.en")).entry();
    if (!published_files::remember(data + QStringLiteral("/ggml-tiny.en.bin"), {tinyEn.fileBytes, tinyEn.sha256}))
        return false;
    QFile preferences(config + QStringLiteral("/preferences.json"));
    return preferences.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && preferences.write(R"({"llm_provider": "ollama", "whisper_model": "tiny.en", "whisper_mode": "local"})")
                  > 0;
}

// The real app as a process of its own, with what it writes (the developer log) collected.
class AppProcess {
public:
    bool start()
    {
        _process.setProgram(QStringLiteral(ONDRELIS_HOST_BINARY));
        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start();
        return _process.waitForStarted();
    }
    // Whether the app has written the text so far.
    bool logged(const char* text)
    {
        _log += QString::fromUtf8(_process.readAll());
        return _log.contains(QLatin1String(text));
    }
    qint64 processId() const { return _process.processId(); }
    bool stop()
    {
        _process.terminate();
        return _process.waitForFinished(10000);
    }

private:
    QProcess _process;
    QString _log;
};

} // namespace desktop_tools
