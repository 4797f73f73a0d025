#pragma once

#include "features/hotkey/hotkey_combination.h"

#include <QStringList>

// Pure functions over the dictation shortcut: canonical form, equality, labels, the default
// and the JSON text the settings store keeps it as.

// Control+Shift+Space (the physical Space bar), scope system, a fresh identifier.
HotkeyCombination defaultGlobalHotKey();

// Absent counts as empty; duplicates dropped; canonical order.
QList<ModifierKey> normalizeHotKeyModifiers(const std::optional<QList<ModifierKey>>& modifiers);

// Same main key, normalised modifiers, scope system and a fresh identifier.
HotkeyCombination normalizeHotKey(const HotkeyCombination& hotkey);

// Same main key (kind included) and same modifiers after normalising; identifiers never count.
bool hotKeysEqual(const HotkeyCombination& a, const HotkeyCombination& b);

// "physical:458796", "logical:32".
QString keyboardKeyIdentity(const KeyIdentity& key);

// "Space", "A" for Key A, "7" for Digit 7, arrows as "↑↓←→", other names unchanged, "Key"
// when the key has no name.
QString hotKeyKeyLabel(const KeyIdentity& key);

// "⌃", "⇧", "⌥", "⌘", "fn", "⇪", in canonical order.
QStringList hotKeyModifierLabels(const HotkeyCombination& hotkey);

// The stored JSON text of the normalised value.
QString hotKeyToStoredJson(const HotkeyCombination& hotkey);

// Reads a stored text (current or older form). Anything unusable gives the default; nothing
// is reported.
HotkeyCombination hotKeyFromStoredJson(const QString& text);
