#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The modifier keys, declared in their canonical order: every list of modifiers in this app
// (normalised values, stored values, labels) follows it.
enum class ModifierKey { control, shift, alt, meta, fn, capsLock };

// Where a shortcut fires: everywhere, or only while this app's window has keyboard focus.
enum class ShortcutScope { system, inapp };

QString modifierKeyName(ModifierKey modifier);
std::optional<ModifierKey> modifierKeyFromName(const QString& name);
QString shortcutScopeName(ShortcutScope scope);
std::optional<ShortcutScope> shortcutScopeFromName(const QString& name);

// A main key: a physical key (by USB HID usage code) or a logical key (by logical key id). The
// kind is part of the identity: the physical and the logical Space are different keys.
struct KeyIdentity {
    enum class Kind { physical, logical };
    Kind kind = Kind::physical;
    qint64 code = 0;

    static KeyIdentity physical(quint32 usageCode) { return {Kind::physical, qint64(usageCode)}; }
    static KeyIdentity logical(qint64 keyId) { return {Kind::logical, keyId}; }

    bool operator==(const KeyIdentity&) const = default;
};

// The dictation shortcut: one main key held with a set of modifiers.
struct HotkeyCombination {
    QString identifier; // a random version-4 UUID; never part of equality
    KeyIdentity key;
    std::optional<QList<ModifierKey>> modifiers; // absent only in values read from older data
    ShortcutScope scope = ShortcutScope::system;

    // A value with a fresh identifier.
    static HotkeyCombination create(KeyIdentity key, std::optional<QList<ModifierKey>> modifiers,
                                    ShortcutScope scope = ShortcutScope::system);
};

QString newHotkeyIdentifier();
