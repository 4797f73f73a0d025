#include "hotkey_utils.h"

#include "features/hotkey/keyboard_keys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

HotkeyCombination defaultGlobalHotKey()
{
    return HotkeyCombination::create(KeyIdentity::physical(keyboard_keys::spaceUsageCode),
                                     QList<ModifierKey>{ModifierKey::control, ModifierKey::shift});
}

QList<ModifierKey> normalizeHotKeyModifiers(const std::optional<QList<ModifierKey>>& modifiers)
{
    QList<ModifierKey> result = modifiers.value_or(QList<ModifierKey>{});
    std::sort(result.begin(), result.end());
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

HotkeyCombination normalizeHotKey(const HotkeyCombination& hotkey)
{
    return HotkeyCombination::create(hotkey.key, normalizeHotKeyModifiers(hotkey.modifiers));
}

bool hotKeysEqual(const HotkeyCombination& a, const HotkeyCombination& b)
{
    const HotkeyCombination left = normalizeHotKey(a);
    const HotkeyCombination right = normalizeHotKey(b);
    return keyboardKeyIdentity(left.key) == keyboardKeyIdentity(right.key) && left.modifiers == right.modifiers
           && left.scope == right.scope;
}

QString keyboardKeyIdentity(const KeyIdentity& key)
{
    return (key.kind == KeyIdentity::Kind::physical ? QStringLiteral("physical:") : QStringLiteral("logical:"))
           + QString::number(key.code);
}

namespace {

QString keyName(const KeyIdentity& key)
{
    if (key.kind == KeyIdentity::Kind::physical) {
        if (key.code < 0 || key.code > 0xffffffffLL)
            return {};
        const auto info = keyboard_keys::physicalKey(quint32(key.code));
        return info ? QString::fromLatin1(info->name) : QString();
    }
    const auto info = keyboard_keys::logicalKey(key.code);
    if (!info)
        return {};
    return info->label.isEmpty() ? info->name : info->label;
}

} // namespace

QString hotKeyKeyLabel(const KeyIdentity& key)
{
    const QString name = keyName(key).trimmed();
    if (name == QLatin1String("Space"))
        return name;
    if (name.startsWith(QLatin1String("Key ")))
        return name.mid(4).toUpper();
    if (name.startsWith(QLatin1String("Digit ")))
        return name.mid(6);
    if (name == QLatin1String("Arrow Up"))
        return QStringLiteral("↑");
    if (name == QLatin1String("Arrow Down"))
        return QStringLiteral("↓");
    if (name == QLatin1String("Arrow Left"))
        return QStringLiteral("←");
    if (name == QLatin1String("Arrow Right"))
        return QStringLiteral("→");
    if (!name.isEmpty())
        return name;
    return QStringLiteral("Key");
}

QStringList hotKeyModifierLabels(const HotkeyCombination& hotkey)
{
    static const char* const labels[] = {"⌃", "⇧", "⌥", "⌘", "fn", "⇪"};
    QStringList result;
    for (ModifierKey modifier : normalizeHotKeyModifiers(hotkey.modifiers))
        result.append(QString::fromUtf8(labels[int(modifier)]));
    return result;
}

QString hotKeyToStoredJson(const HotkeyCombination& hotkey)
{
    const HotkeyCombination normal = normalizeHotKey(hotkey);
    // QJsonObject keeps its members sorted by name, which happens to be the stored order
    // ("identifier", "key", "modifiers", "scope"); the key object holds one member.
    QJsonObject key;
    key.insert(normal.key.kind == KeyIdentity::Kind::physical ? QStringLiteral("usageCode") : QStringLiteral("keyId"),
               double(normal.key.code));
    QJsonArray modifiers;
    for (ModifierKey modifier : *normal.modifiers)
        modifiers.append(modifierKeyName(modifier));
    QJsonObject object;
    object.insert(QStringLiteral("identifier"), normal.identifier);
    object.insert(QStringLiteral("key"), key);
    object.insert(QStringLiteral("modifiers"), modifiers);
    object.insert(QStringLiteral("scope"), shortcutScopeName(normal.scope));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

namespace {

struct Unreadable {};

// A JSON number that is an integer (no fraction, within the exact range of a double).
std::optional<qint64> integerMember(const QJsonValue& value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        throw Unreadable{};
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 9007199254740992.0)
        throw Unreadable{};
    return qint64(number);
}

// Absent or null: no list.
std::optional<QList<ModifierKey>> modifiersMember(const QJsonValue& value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    if (!value.isArray())
        throw Unreadable{};
    QList<ModifierKey> modifiers;
    for (const QJsonValue& element : value.toArray()) {
        const auto modifier = element.isString() ? modifierKeyFromName(element.toString()) : std::nullopt;
        if (!modifier)
            throw Unreadable{};
        modifiers.append(*modifier);
    }
    return modifiers;
}

HotkeyCombination readCurrentForm(const QJsonObject& object)
{
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    if (!identifier.isUndefined() && !identifier.isNull() && !identifier.isString())
        throw Unreadable{};

    const QJsonValue keyValue = object.value(QStringLiteral("key"));
    if (!keyValue.isObject())
        throw Unreadable{};
    const QJsonObject key = keyValue.toObject();
    const std::optional<qint64> keyId = integerMember(key.value(QStringLiteral("keyId")));
    const std::optional<qint64> usageCode = integerMember(key.value(QStringLiteral("usageCode")));
    KeyIdentity mainKey;
    if (keyId && keyboard_keys::logicalKey(*keyId))
        mainKey = KeyIdentity::logical(*keyId);
    else if (usageCode && *usageCode >= 0 && *usageCode <= 0xffffffffLL
             && keyboard_keys::physicalKey(quint32(*usageCode)))
        mainKey = KeyIdentity::physical(quint32(*usageCode));
    else
        throw Unreadable{};

    const auto modifiers = modifiersMember(object.value(QStringLiteral("modifiers")));

    ShortcutScope scope = ShortcutScope::system;
    const QJsonValue scopeValue = object.value(QStringLiteral("scope"));
    if (!scopeValue.isUndefined() && !scopeValue.isNull()) {
        const auto parsed = scopeValue.isString() ? shortcutScopeFromName(scopeValue.toString()) : std::nullopt;
        if (!parsed)
            throw Unreadable{};
        scope = *parsed;
    }
    return {identifier.isString() ? identifier.toString() : newHotkeyIdentifier(), mainKey, modifiers, scope};
}

// The older form names its key ("keyCode": "space"); that name's logical key gives the physical
// key that becomes the main key.
HotkeyCombination readOlderForm(const QJsonObject& object)
{
    const auto keyId = keyboard_keys::logicalKeyIdForLegacyName(object.value(QStringLiteral("keyCode")).toString());
    const auto logical = keyId ? keyboard_keys::logicalKey(*keyId) : std::nullopt;
    if (!logical)
        throw Unreadable{};
    const QJsonValue scope = object.value(QStringLiteral("scope"));
    const QJsonValue identifier = object.value(QStringLiteral("identifier"));
    if (!scope.isString() || !identifier.isString())
        throw Unreadable{};
    const auto modifiers = modifiersMember(object.value(QStringLiteral("modifiers")));
    return {identifier.toString(), KeyIdentity::physical(logical->usageCode), modifiers,
            shortcutScopeFromName(scope.toString()).value_or(ShortcutScope::system)};
}

} // namespace

HotkeyCombination hotKeyFromStoredJson(const QString& text)
{
    if (text.isEmpty())
        return defaultGlobalHotKey();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return defaultGlobalHotKey();
    const QJsonObject object = document.object();
    try {
        const HotkeyCombination read =
            object.value(QStringLiteral("keyCode")).isString() ? readOlderForm(object) : readCurrentForm(object);
        return normalizeHotKey(read);
    } catch (const Unreadable&) {
        return defaultGlobalHotKey();
    }
}
