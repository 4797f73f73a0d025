#include "hybrid_settings_service.h"

#include "core/foundation/dev_log.h"
#include "core/services/secure_storage_service.h"
#include "features/settings/remote_settings_service.h"
#include "features/settings/shared_preferences_settings_service.h"

#include <QJsonValue>

HybridSettingsService::HybridSettingsService(std::shared_ptr<SharedPreferencesSettingsService> local,
                                             std::shared_ptr<SecureStorageService> vault,
                                             std::shared_ptr<RemoteSettingsService> remote)
    : _local(std::move(local)), _remote(std::move(remote)), _vault(std::move(vault))
{
}

QCoro::Task<HotkeyCombination> HybridSettingsService::getGlobalHotkey()
{
    co_return co_await _local->getGlobalHotkey();
}

QCoro::Task<void> HybridSettingsService::setGlobalHotkey(HotkeyCombination hotkey)
{
    co_await _local->setGlobalHotkey(std::move(hotkey));
}

QCoro::Task<AiMode> HybridSettingsService::getAiMode()
{
    co_return co_await _local->getAiMode();
}

QCoro::Task<void> HybridSettingsService::setAiMode(AiMode mode)
{
    co_await _local->setAiMode(std::move(mode));
    co_await _push();
}

QCoro::Task<LlmProvider> HybridSettingsService::getLlmProvider()
{
    co_return co_await _local->getLlmProvider();
}

QCoro::Task<void> HybridSettingsService::setLlmProvider(LlmProvider provider)
{
    co_await _local->setLlmProvider(std::move(provider));
}

QCoro::Task<std::optional<QString>> HybridSettingsService::getLlmModel()
{
    co_return co_await _local->getLlmModel();
}

QCoro::Task<void> HybridSettingsService::setLlmModel(std::optional<QString> model)
{
    co_await _local->setLlmModel(std::move(model));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getOllamaModel()
{
    co_return co_await _local->getOllamaModel();
}

QCoro::Task<void> HybridSettingsService::setOllamaModel(QString model)
{
    co_await _local->setOllamaModel(std::move(model));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getOllamaBaseUrl()
{
    co_return co_await _local->getOllamaBaseUrl();
}

// The Ollama server is this machine's own setting: it does not follow the account.
QCoro::Task<void> HybridSettingsService::setOllamaBaseUrl(QString url)
{
    co_await _local->setOllamaBaseUrl(std::move(url));
}

QCoro::Task<WhisperMode> HybridSettingsService::getWhisperMode()
{
    co_return co_await _local->getWhisperMode();
}

QCoro::Task<void> HybridSettingsService::setWhisperMode(WhisperMode mode)
{
    co_await _local->setWhisperMode(std::move(mode));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getWhisperModel()
{
    co_return co_await _local->getWhisperModel();
}

QCoro::Task<void> HybridSettingsService::setWhisperModel(QString model)
{
    co_await _local->setWhisperModel(std::move(model));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getLanguage()
{
    co_return co_await _local->getLanguage();
}

QCoro::Task<QString> HybridSettingsService::getOutputLanguage()
{
    co_return co_await _local->getOutputLanguage();
}

QCoro::Task<void> HybridSettingsService::setOutputLanguage(QString language)
{
    co_await _local->setOutputLanguage(std::move(language));
    co_await _push();
}

QCoro::Task<bool> HybridSettingsService::getAutoPaste()
{
    co_return co_await _local->getAutoPaste();
}

QCoro::Task<bool> HybridSettingsService::getRefineToAiPrompt()
{
    co_return co_await _local->getRefineToAiPrompt();
}

QCoro::Task<void> HybridSettingsService::setRefineToAiPrompt(bool refine)
{
    co_await _local->setRefineToAiPrompt(std::move(refine));
    co_await _push();
}

QCoro::Task<double> HybridSettingsService::getMicSensitivity()
{
    co_return co_await _local->getMicSensitivity();
}

QCoro::Task<void> HybridSettingsService::setMicSensitivity(double sensitivity)
{
    co_await _local->setMicSensitivity(std::move(sensitivity));
    co_await _push();
}

QCoro::Task<bool> HybridSettingsService::getLaunchAtLogin()
{
    co_return co_await _local->getLaunchAtLogin();
}

QCoro::Task<void> HybridSettingsService::setLaunchAtLogin(bool launch)
{
    co_await _local->setLaunchAtLogin(std::move(launch));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getMicrophoneId()
{
    co_return co_await _local->getMicrophoneId();
}

QCoro::Task<void> HybridSettingsService::setMicrophoneId(QString id)
{
    co_await _local->setMicrophoneId(std::move(id));
    co_await _push();
}

QCoro::Task<QString> HybridSettingsService::getApiKey()
{
    co_return co_await _vault->getApiKey();
}

QCoro::Task<void> HybridSettingsService::setApiKey(QString key)
{
    co_await _vault->setApiKey(std::move(key));
}

QCoro::Task<QJsonObject> HybridSettingsService::mirroredSettings()
{
    QJsonObject settings;
    settings.insert(QStringLiteral("whisper_mode"), whisperModeName(co_await _local->getWhisperMode()));
    settings.insert(QStringLiteral("whisper_model"), co_await _local->getWhisperModel());
    settings.insert(QStringLiteral("language"), co_await _local->getLanguage());
    settings.insert(QStringLiteral("output_language"), co_await _local->getOutputLanguage());
    settings.insert(QStringLiteral("auto_paste"), co_await _local->getAutoPaste());
    settings.insert(QStringLiteral("refine_to_ai_prompt"), co_await _local->getRefineToAiPrompt());
    settings.insert(QStringLiteral("mic_sensitivity"), co_await _local->getMicSensitivity());
    const std::optional<QString> llmModel = co_await _local->getLlmModel();
    settings.insert(QStringLiteral("llm_model"), llmModel ? QJsonValue(*llmModel) : QJsonValue(QJsonValue::Null));
    settings.insert(QStringLiteral("ollama_model"), co_await _local->getOllamaModel());
    settings.insert(QStringLiteral("launch_at_login"), co_await _local->getLaunchAtLogin());
    settings.insert(QStringLiteral("microphone_id"), co_await _local->getMicrophoneId());
    settings.insert(QStringLiteral("ai_mode"), aiModeName(co_await _local->getAiMode()));
    co_return settings;
}

QCoro::Task<void> HybridSettingsService::_push()
{
    if (!_currentUserId || !_remote)
        co_return;
    try {
        const QJsonObject settings = co_await mirroredSettings();
        co_await _remote->saveSettings(*_currentUserId, settings);
    } catch (...) {
        devlog::write(QStringLiteral("Remote settings push failed: ") + describeError(std::current_exception()).text);
    }
}

namespace {

QJsonValue required(const QJsonObject& object, const QString& member, QJsonValue::Type type, const char* typeName)
{
    const QJsonValue value = object.value(member);
    if (value.type() != type)
        throw FormatException(QStringLiteral("The account's setting \"") + member + QStringLiteral("\" is not a ")
                              + QLatin1String(typeName));
    return value;
}

} // namespace

QCoro::Task<void> HybridSettingsService::pullFromRemote()
{
    if (!_currentUserId || !_remote)
        co_return;
    const std::optional<QJsonObject> row = co_await _remote->fetchSettings(*_currentUserId);
    if (!row)
        co_return;
    const QJsonObject& r = *row;
    const auto has = [&r](const char* member) { return r.contains(QLatin1String(member)); };
    using T = QJsonValue::Type;

    if (has("whisper_mode"))
        co_await _local->setWhisperMode(
            whisperModeFromName(r.value(QLatin1String("whisper_mode")).toString()).value_or(WhisperMode::autoFallback));
    if (has("whisper_model"))
        co_await _local->setWhisperModel(required(r, QStringLiteral("whisper_model"), T::String, "string").toString());
    if (has("language"))
        co_await _local->setLanguage(required(r, QStringLiteral("language"), T::String, "string").toString());
    if (has("output_language"))
        co_await _local->setOutputLanguage(
            required(r, QStringLiteral("output_language"), T::String, "string").toString());
    if (has("auto_paste"))
        co_await _local->setAutoPaste(required(r, QStringLiteral("auto_paste"), T::Bool, "boolean").toBool());
    if (has("refine_to_ai_prompt"))
        co_await _local->setRefineToAiPrompt(
            required(r, QStringLiteral("refine_to_ai_prompt"), T::Bool, "boolean").toBool());
    if (has("mic_sensitivity"))
        co_await _local->setMicSensitivity(
            required(r, QStringLiteral("mic_sensitivity"), T::Double, "number").toDouble());
    if (has("llm_model")) {
        const QJsonValue model = r.value(QLatin1String("llm_model"));
        if (model.isNull())
            co_await _local->setLlmModel(std::nullopt);
        else
            co_await _local->setLlmModel(
                required(r, QStringLiteral("llm_model"), T::String, "string or null").toString());
    }
    // "ollama_base_url" (in rows written by older versions) is ignored: the Ollama server is
    // this machine's own setting, and an account must not send dictations to another host.
    if (has("ollama_model"))
        co_await _local->setOllamaModel(required(r, QStringLiteral("ollama_model"), T::String, "string").toString());
    if (has("launch_at_login"))
        co_await _local->setLaunchAtLogin(required(r, QStringLiteral("launch_at_login"), T::Bool, "boolean").toBool());
    if (has("microphone_id"))
        co_await _local->setMicrophoneId(required(r, QStringLiteral("microphone_id"), T::String, "string").toString());
    if (has("ai_mode"))
        co_await _local->setAiMode(
            aiModeFromName(r.value(QLatin1String("ai_mode")).toString()).value_or(AiMode::direct));
}
