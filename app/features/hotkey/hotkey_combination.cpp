#include "hotkey_combination.h"

#include <QUuid>

namespace {
const char* const modifierNames[] = {"control", "shift", "alt", "meta", "fn", "capsLock"};
}

QString modifierKeyName(ModifierKey modifier)
{
    return QString::fromLatin1(modifierNames[int(modifier)]);
}

std::optional<ModifierKey> modifierKeyFromName(const QString& name)
{
    for (int i = 0; i < int(std::size(modifierNames)); ++i)
        if (name == QLatin1String(modifierNames[i]))
            return ModifierKey(i);
    return std::nullopt;
}

QString shortcutScopeName(ShortcutScope scope)
{
    return scope == ShortcutScope::inapp ? QStringLiteral("inapp") : QStringLiteral("system");
}

std::optional<ShortcutScope> shortcutScopeFromName(const QString& name)
{
    if (name == QLatin1String("system"))
        return ShortcutScope::system;
    if (name == QLatin1String("inapp"))
        return ShortcutScope::inapp;
    return std::nullopt;
}

QString newHotkeyIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

HotkeyCombination HotkeyCombination::create(KeyIdentity key, std::optional<QList<ModifierKey>> modifiers,
                                            ShortcutScope scope)
{
    return {newHotkeyIdentifier(), key, std::move(modifiers), scope};
}
