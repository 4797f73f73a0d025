/*
 * Builds the table that ties each setting's key to its member and to the functions that move its
 * value between a UserSettings, the preferences file and the account's row. settingsTable() lists
 * the pairs, and row() turns each into four closures that forward to the Stored specialisation
 * chosen by the member's type. Loading expects a UserSettings that already holds defaults, so a
 * loader can handle a missing key by leaving the member alone. Reading from the account checks
 * plain values with required(), which throws on a wrong type.
 */
#include "settings_table.h"

#include "core/foundation/app_exceptions.h"
#include "core/services/preferences_store.h"
#include "features/hotkey/hotkey_utils.h"

#include <type_traits>

// The other members take the initialisers in the struct or their type's own default, so a plain
// UserSettings() is a complete set of defaults. fromAccount relies on this.
UserSettings::UserSettings() : globalHotkey(defaultGlobalHotKey()) {}

UserSettings UserSettings::withDefaultModel(SpeechModel whisperModel)
{
    UserSettings values;
    values.whisperModel = std::move(whisperModel);
    return values;
}

namespace {

// Passes the value through unchanged once its type matches. If the account holds a text for
// "auto_paste", the exception reads: The account's setting "auto_paste" is not a boolean.
QJsonValue required(const QString& key, const QJsonValue& value, QJsonValue::Type type, const char* typeName)
{
    if (value.type() != type)
        throw FormatException(QStringLiteral("The account's setting \"") + key + QStringLiteral("\" is not a ")
                              + QLatin1String(typeName));
    return value;
}

// The enumerations by their names.
template <typename E>
struct Names;
// Names has no general definition, so an enumeration used as a setting without its own
// specialisation fails to compile.
template <>
struct Names<AiMode> {
    static QString name(AiMode value) { return aiModeName(value); }
    static std::optional<AiMode> from(const QString& name) { return aiModeFromName(name); }
};
template <>
struct Names<LlmProvider> {
    static QString name(LlmProvider value) { return llmProviderName(value); }
    static std::optional<LlmProvider> from(const QString& name) { return llmProviderFromName(name); }
};
template <>
struct Names<WhisperMode> {
    static QString name(WhisperMode value) { return whisperModeName(value); }
    static std::optional<WhisperMode> from(const QString& name) { return whisperModeFromName(name); }
};

// How a value of type T is kept in the preferences file and in the account's row. The
// coroutines take everything by value, so their frames own what they use.
template <typename T, typename = void>
struct Stored;

template <>
struct Stored<QString> {
    static void load(const PreferencesStore& store, const QString& key, QString& value)
    {
        // An absent key leaves value as the caller prepared it, which is how defaults survive a
        // load.
        if (std::optional<QString> stored = store.getString(key))
            value = *stored;
    }
    // The store is the one argument taken by reference, so it must outlive the returned task.
    static QCoro::Task<void> save(PreferencesStore& store, QString key, QString value)
    {
        co_await store.setString(key, value);
    }
    static QJsonValue toJson(const QString& value) { return value; }
    static QString fromJson(const QString& key, const QJsonValue& json, const QString&)
    {
        return required(key, json, QJsonValue::String, "string").toString();
    }
};

template <>
struct Stored<bool> {
    static void load(const PreferencesStore& store, const QString& key, bool& value)
    {
        value = store.getBool(key).value_or(value);
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, bool value)
    {
        co_await store.setBool(key, value);
    }
    static QJsonValue toJson(bool value) { return value; }
    static bool fromJson(const QString& key, const QJsonValue& json, bool)
    {
        return required(key, json, QJsonValue::Bool, "boolean").toBool();
    }
};

template <>
struct Stored<double> {
    static void load(const PreferencesStore& store, const QString& key, double& value)
    {
        value = store.getDouble(key).value_or(value);
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, double value)
    {
        co_await store.setDouble(key, value);
    }
    static QJsonValue toJson(double value) { return value; }
    static double fromJson(const QString& key, const QJsonValue& json, double)
    {
        // JSON has a single number type, and Qt reports Double for 1 as well as for 0.5, so a
        // whole number from the account passes.
        return required(key, json, QJsonValue::Double, "number").toDouble();
    }
};

// A text that may be absent: no key in the file, null in the account's row.
template <>
struct Stored<std::optional<QString>> {
    static void load(const PreferencesStore& store, const QString& key, std::optional<QString>& value)
    {
        // Assigned even when the key is missing, unlike plain text: absence is itself a value here
        // and must replace whatever value held.
        value = store.getString(key);
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, std::optional<QString> value)
    {
        // Absence is stored by removing the key, because load() reads a missing key as no value.
        // Storing an empty text instead would come back as a value that is present.
        if (value)
            co_await store.setString(key, *value);
        else
            co_await store.remove(key);
    }
    static QJsonValue toJson(const std::optional<QString>& value)
    {
        return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
    }
    static std::optional<QString> fromJson(const QString& key, const QJsonValue& json, const std::optional<QString>&)
    {
        // Null has to be handled before required(), which accepts only a string here and would
        // throw for it.
        if (json.isNull())
            return std::nullopt;
        return required(key, json, QJsonValue::String, "string or null").toString();
    }
};

// The speech model by its name, looked up in the catalogue as it is read; a name outside it is
// kept as it is.
template <>
struct Stored<SpeechModel> {
    static void load(const PreferencesStore& store, const QString& key, SpeechModel& value)
    {
        if (std::optional<QString> stored = store.getString(key))
            value = SpeechModel::named(*stored);
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, SpeechModel value)
    {
        co_await store.setString(key, value.name());
    }
    static QJsonValue toJson(const SpeechModel& value) { return value.name(); }
    static SpeechModel fromJson(const QString& key, const QJsonValue& json, const SpeechModel&)
    {
        // Only the type is checked: any string gives a model, while a number or null throws.
        return SpeechModel::named(required(key, json, QJsonValue::String, "string").toString());
    }
};

// The shortcut as its JSON text; it never leaves this machine.
template <>
struct Stored<HotkeyCombination> {
    static void load(const PreferencesStore& store, const QString& key, HotkeyCombination& value)
    {
        // The incoming default is not the fallback here. A missing key is passed on as an empty
        // text, and what hotKeyFromStoredJson() returns replaces value in either case.
        value = hotKeyFromStoredJson(store.getString(key).value_or(QString()));
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, HotkeyCombination value)
    {
        co_await store.setString(key, hotKeyToStoredJson(value));
    }
    static QJsonValue toJson(const HotkeyCombination& value) { return hotKeyToStoredJson(value); }
    static HotkeyCombination fromJson(const QString& key, const QJsonValue& json, const HotkeyCombination&)
    {
        return hotKeyFromStoredJson(required(key, json, QJsonValue::String, "string").toString());
    }
};

// Chosen for every enumeration type; the specialisations above cover types that are not
// enumerations, so the two never compete. A new enumeration setting needs only its Names
// specialisation.
template <typename E>
struct Stored<E, std::enable_if_t<std::is_enum_v<E>>> {
    static void load(const PreferencesStore& store, const QString& key, E& value)
    {
        // A name that from() does not recognise gives nothing, and value_or() then keeps the
        // default already in value. The stored text is not rewritten.
        value = Names<E>::from(store.getString(key).value_or(QString())).value_or(value);
    }
    static QCoro::Task<void> save(PreferencesStore& store, QString key, E value)
    {
        co_await store.setString(key, Names<E>::name(value));
    }
    static QJsonValue toJson(E value) { return Names<E>::name(value); }
    static E fromJson(const QString&, const QJsonValue& json, E fallback)
    {
        // The name is looked up without required(), so an unknown one ends in the fallback rather
        // than in an exception.
        return Names<E>::from(json.toString()).value_or(fallback);
    }
};

enum class Follows { account, thisMachine };

// T is deduced from the member pointer and selects the Stored specialisation, so a table entry
// cannot pair a member with the conversion of another type.
template <typename T>
SettingRow row(const char* key, T UserSettings::*member, Follows follows)
{
    SettingRow row;
    row.key = QString::fromLatin1(key);
    row.mirrored = follows == Follows::account;
    // The std::any keeps the exact pointer type, which settingRow() must name to get it back.
    // autoPaste and refineToAiPrompt are both bool members, so the cast succeeds for either and
    // comparing the pointers tells them apart.
    row.member = member;
    // The closures hold their own copy of the key, since the local row is gone once it has been
    // copied into the table.
    row.load = [key = row.key, member](const PreferencesStore& store, UserSettings& values) {
        Stored<T>::load(store, key, values.*member);
    };
    // A plain function that returns the task of Stored<T>::save(). The key and the value are
    // copied or moved into that coroutine's frame, so the task does not depend on this closure or
    // on values.
    row.save = [key = row.key, member](PreferencesStore& store, UserSettings values) {
        return Stored<T>::save(store, key, std::move(values.*member));
    };
    row.toAccount = [member](const UserSettings& values) { return Stored<T>::toJson(values.*member); };
    row.fromAccount = [key = row.key, member](const QJsonValue& json, UserSettings& values) {
        // The fallback is the default of a fresh UserSettings, not what values holds now. If
        // aiMode is gateway and the account sends an unknown name, the result is direct.
        values.*member = Stored<T>::fromJson(key, json, UserSettings().*member);
    };
    return row;
}

} // namespace

const std::vector<SettingRow>& settingsTable()
{
    using S = UserSettings;
    constexpr Follows account = Follows::account;
    constexpr Follows thisMachine = Follows::thisMachine;
    // Built on the first call and kept until the program ends, so references returned by
    // settingRow() stay valid across awaits. The keys are the stored format: renaming one makes
    // values saved under the old key unreachable.
    static const std::vector<SettingRow> table{
        row("whisper_mode", &S::whisperMode, account),
        row("whisper_model", &S::whisperModel, account),
        row("language", &S::language, account),
        row("output_language", &S::outputLanguage, account),
        row("auto_paste", &S::autoPaste, account),
        row("refine_to_ai_prompt", &S::refineToAiPrompt, account),
        row("mic_sensitivity", &S::micSensitivity, account),
        row("llm_model", &S::llmModel, account),
        row("ollama_model", &S::ollamaModel, account),
        row("launch_at_login", &S::launchAtLogin, account),
        row("microphone_id", &S::microphoneId, account),
        row("ai_mode", &S::aiMode, account),
        // The provider goes with the API key, which stays on this machine.
        row("llm_provider", &S::llmProvider, thisMachine),
        // The Ollama server is this machine's own: an account must not send dictations to
        // another host ("ollama_base_url" in rows written by older versions is ignored).
        row("ollama_base_url", &S::ollamaBaseUrl, thisMachine),
        row("global_hotkey", &S::globalHotkey, thisMachine),
    };
    return table;
}
