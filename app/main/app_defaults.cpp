#include "app_defaults.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>

AppDefaults AppDefaults::fromLocaleLanguage(const QString& languageCode)
{
    return AppDefaults{defaultWhisperModelForLocale(languageCode)};
}

QString AppDefaults::canonicalLanguageCode(const QString& code)
{
    static const QHash<QString, QString> deprecated = {
        {QStringLiteral("iw"), QStringLiteral("he")}, {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("ji"), QStringLiteral("yi")}, {QStringLiteral("jw"), QStringLiteral("jv")},
        {QStringLiteral("mo"), QStringLiteral("ro")},
    };
    const QString lower = code.trimmed().toLower();
    return deprecated.value(lower, lower);
}

SpeechModel AppDefaults::defaultWhisperModelForLocale(const QString& languageCode)
{
    return SpeechModel::named(canonicalLanguageCode(languageCode) == QLatin1String("en")
                                  ? QStringLiteral("large-v3-turbo.en")
                                  : QStringLiteral("large-v3-turbo"));
}

QString AppDefaults::platformLanguageCode()
{
    // "en_US", "pt-BR", "C": the language is what precedes the first separator.
    const QString name = QLocale::system().name();
    const qsizetype end = name.indexOf(QRegularExpression(QStringLiteral("[_\\-.@]")));
    return canonicalLanguageCode(end < 0 ? name : name.left(end));
}
