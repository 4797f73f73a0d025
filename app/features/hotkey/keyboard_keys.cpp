/*
 * Translates between the codings a shortcut key can have: USB HID usage codes, logical key ids, Qt
 * keys, X11 keysyms and the older stored names. Two constant tables hold the facts, and each
 * lookup function builds a hash over one of them on its first call and answers from it afterwards.
 * The usage code links the tables, so a logical key leads to a physical key and from there to its
 * keysym or Qt key. Results are copies in an optional, which is empty when the key is not known.
 */
#include "keyboard_keys.h"

#include <QHash>
#include <QList>

#include <X11/keysym.h>

namespace {

// Puts a usage id on the keyboard page: 0x2c becomes 0x0007002c, the value of spaceUsageCode. The
// id must fit in the lower 16 bits, or it would change the page.
constexpr quint32 kb(quint32 usageId)
{
    return keyboard_keys::keyboardUsagePage | usageId;
}

// Logical ids of unprintable keys and modifiers: plane 0x001 for keys, 0x002 for the ones that
// exist twice on a keyboard (sides of modifiers, keypad).
constexpr qint64 unprintable(qint64 value)
{
    // The set bit 32 keeps these ids above the last Unicode code point, 0x10FFFF, so they cannot
    // collide with a printable key: 0x08 becomes 0x100000008.
    return 0x00100000000LL | value;
}
// The second plane is needed because the low parts overlap: unprintable(0x104) is Caps Lock while
// sided(0x104) is Alt Left.
constexpr qint64 sided(qint64 value)
{
    return 0x00200000000LL | value;
}

// One table of every physical key the shortcut row knows, in one place so it reads as the list it
// is; it is longer than a function should be for that reason only.
const QList<PhysicalKeyInfo>& physicalTable()
{
    // The lambda runs once, on the first call; C++ makes the initialisation of a local static
    // thread-safe, and the list is constant from then on.
    static const QList<PhysicalKeyInfo> table = [] {
        QList<PhysicalKeyInfo> keys;
        static const char* letterNames[] = {"Key A", "Key B", "Key C", "Key D", "Key E", "Key F", "Key G",
                                            "Key H", "Key I", "Key J", "Key K", "Key L", "Key M", "Key N",
                                            "Key O", "Key P", "Key Q", "Key R", "Key S", "Key T", "Key U",
                                            "Key V", "Key W", "Key X", "Key Y", "Key Z"};
        // Letters run in the same order in all three codings, so one offset serves them all: i = 3
        // gives usage id 0x07, "Key D", XK_d and Qt::Key_D. The keysym is the lower-case one,
        // which physicalKeyForKeysym() relies on.
        for (int i = 0; i < 26; ++i)
            keys.append({kb(0x04 + i), letterNames[i], quint32(XK_a + i), Qt::Key_A + i});
        static const char* digitNames[] = {"Digit 1", "Digit 2", "Digit 3", "Digit 4", "Digit 5",
                                           "Digit 6", "Digit 7", "Digit 8", "Digit 9", "Digit 0"};
        for (int i = 0; i < 10; ++i) {
            // Usage ids put 0 after 9, while keysyms and Qt keys start at 0, so the digit is
            // rotated: i = 0 gives digit 1 with id 0x1e, and i = 9 gives digit 0 with id 0x27.
            const int digit = (i + 1) % 10;
            keys.append({kb(0x1e + i), digitNames[i], quint32(XK_0 + digit), Qt::Key_0 + digit});
        }
        // The main Enter key maps to Qt::Key_Return and the keypad one, further down, to
        // Qt::Key_Enter, so the two stay distinct in the Qt index. Id 0x32 has no entry, so
        // looking it up finds nothing.
        keys.append({
            {kb(0x28), "Enter", XK_Return, Qt::Key_Return},
            {kb(0x29), "Escape", XK_Escape, Qt::Key_Escape},
            {kb(0x2a), "Backspace", XK_BackSpace, Qt::Key_Backspace},
            {kb(0x2b), "Tab", XK_Tab, Qt::Key_Tab},
            {kb(0x2c), "Space", XK_space, Qt::Key_Space},
            {kb(0x2d), "Minus", XK_minus, Qt::Key_Minus},
            {kb(0x2e), "Equal", XK_equal, Qt::Key_Equal},
            {kb(0x2f), "Bracket Left", XK_bracketleft, Qt::Key_BracketLeft},
            {kb(0x30), "Bracket Right", XK_bracketright, Qt::Key_BracketRight},
            {kb(0x31), "Backslash", XK_backslash, Qt::Key_Backslash},
            {kb(0x33), "Semicolon", XK_semicolon, Qt::Key_Semicolon},
            {kb(0x34), "Quote", XK_apostrophe, Qt::Key_Apostrophe},
            {kb(0x35), "Backquote", XK_grave, Qt::Key_QuoteLeft},
            {kb(0x36), "Comma", XK_comma, Qt::Key_Comma},
            {kb(0x37), "Period", XK_period, Qt::Key_Period},
            {kb(0x38), "Slash", XK_slash, Qt::Key_Slash},
            {kb(0x39), "Caps Lock", XK_Caps_Lock, Qt::Key_CapsLock},
        });
        static const char* fNames[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                       "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                       "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
        for (int i = 0; i < 24; ++i) {
            // The function keys lie in two separate runs of usage ids: F1 to F12 at 0x3a to 0x45,
            // then F13 to F24 at 0x68 to 0x73. For F13, i is 12 and the id 0x68.
            const quint32 usage = i < 12 ? kb(0x3a + i) : kb(0x68 + (i - 12));
            keys.append({usage, fNames[i], quint32(XK_F1 + i), Qt::Key_F1 + i});
        }
        // Qt marks keypad operators with a modifier flag and not with a key value of their own.
        // The 0 keeps them out of the Qt index, so Qt::Key_Minus finds the main-row key.
        keys.append({
            {kb(0x46), "Print Screen", XK_Print, Qt::Key_Print},
            {kb(0x47), "Scroll Lock", XK_Scroll_Lock, Qt::Key_ScrollLock},
            {kb(0x48), "Pause", XK_Pause, Qt::Key_Pause},
            {kb(0x49), "Insert", XK_Insert, Qt::Key_Insert},
            {kb(0x4a), "Home", XK_Home, Qt::Key_Home},
            {kb(0x4b), "Page Up", XK_Prior, Qt::Key_PageUp},
            {kb(0x4c), "Delete", XK_Delete, Qt::Key_Delete},
            {kb(0x4d), "End", XK_End, Qt::Key_End},
            {kb(0x4e), "Page Down", XK_Next, Qt::Key_PageDown},
            {kb(0x4f), "Arrow Right", XK_Right, Qt::Key_Right},
            {kb(0x50), "Arrow Left", XK_Left, Qt::Key_Left},
            {kb(0x51), "Arrow Down", XK_Down, Qt::Key_Down},
            {kb(0x52), "Arrow Up", XK_Up, Qt::Key_Up},
            {kb(0x53), "Num Lock", XK_Num_Lock, Qt::Key_NumLock},
            {kb(0x54), "Numpad Divide", XK_KP_Divide, 0},
            {kb(0x55), "Numpad Multiply", XK_KP_Multiply, 0},
            {kb(0x56), "Numpad Subtract", XK_KP_Subtract, 0},
            {kb(0x57), "Numpad Add", XK_KP_Add, 0},
            {kb(0x58), "Numpad Enter", XK_KP_Enter, Qt::Key_Enter},
        });
        static const char* numpadNames[] = {"Numpad 1", "Numpad 2", "Numpad 3", "Numpad 4", "Numpad 5",
                                            "Numpad 6", "Numpad 7", "Numpad 8", "Numpad 9", "Numpad 0"};
        // Same rotation as for the main digits: i = 0 gives "Numpad 1" with id 0x59 and XK_KP_1, i
        // = 9 gives "Numpad 0" with id 0x62 and XK_KP_0.
        for (int i = 0; i < 10; ++i)
            keys.append({kb(0x59 + i), numpadNames[i], quint32(XK_KP_0 + (i + 1) % 10), 0});
        // Qt has one value for both sides of a modifier. Only the left key carries it here, so
        // Qt::Key_Control resolves to "Control Left", and the right-hand keys can be found by
        // usage code or keysym only. Fn, with neither a keysym nor a Qt key, can be found only by
        // its usage code.
        keys.append({
            {kb(0x63), "Numpad Decimal", XK_KP_Decimal, 0},
            {kb(0x64), "Intl Backslash", XK_less, 0},
            {kb(0x65), "Context Menu", XK_Menu, Qt::Key_Menu},
            {kb(0x67), "Numpad Equal", XK_KP_Equal, 0},
            {kb(0xe0), "Control Left", XK_Control_L, Qt::Key_Control},
            {kb(0xe1), "Shift Left", XK_Shift_L, Qt::Key_Shift},
            {kb(0xe2), "Alt Left", XK_Alt_L, Qt::Key_Alt},
            {kb(0xe3), "Meta Left", XK_Super_L, Qt::Key_Meta},
            {kb(0xe4), "Control Right", XK_Control_R, 0},
            {kb(0xe5), "Shift Right", XK_Shift_R, 0},
            {kb(0xe6), "Alt Right", XK_Alt_R, 0},
            {kb(0xe7), "Meta Right", XK_Super_R, 0},
            // Fn is handled by the keyboard itself on most machines: no usage on the keyboard
            // page, no keysym.
            {0x00000012, "Fn", 0, 0},
        });
        return keys;
    }();
    return table;
}

// Each usage code used here also has an entry in physicalTable(). A new entry needs the same,
// because a logical key gets its keysym by way of the physical key.
const QList<LogicalKeyInfo>& logicalTable()
{
    static const QList<LogicalKeyInfo> table = [] {
        QList<LogicalKeyInfo> keys;
        for (int i = 0; i < 26; ++i) {
            const QChar upper(u'A' + i);
            // The id comes from the lower-case letter, the name and label from the upper-case one:
            // i = 0 gives id 97, "Key A", label "A" and usage id 0x04.
            keys.append({qint64(u'a' + i), QStringLiteral("Key ") + upper, QString(upper), kb(0x04 + i)});
        }
        for (int digit = 0; digit < 10; ++digit) {
            const QString text = QString::number(digit);
            // Digit 0 needs its own case because its usage id follows that of 9: digit 7 gives
            // 0x1e + 6 = 0x24, digit 0 gives 0x27.
            keys.append({qint64(u'0' + digit), QStringLiteral("Digit ") + text, text,
                         kb(digit == 0 ? 0x27 : 0x1e + digit - 1)});
        }
        // Space has a descriptive name but no printed label.
        keys.append({keyboard_keys::spaceKeyId, QStringLiteral("Space"), QString(), keyboard_keys::spaceUsageCode});
        // These rows hold bare usage ids, and the loop below adds the keyboard page.
        const struct {
            char32_t ch;
            const char* name;
            quint32 usageId;
        } punctuation[] = {{U'-', "Minus", 0x2d},         {U'=', "Equal", 0x2e},      {U'[', "Bracket Left", 0x2f},
                           {U']', "Bracket Right", 0x30}, {U'\\', "Backslash", 0x31}, {U';', "Semicolon", 0x33},
                           {U'\'', "Quote", 0x34},        {U'`', "Backquote", 0x35},  {U',', "Comma", 0x36},
                           {U'.', "Period", 0x37},        {U'/', "Slash", 0x38}};
        // The character serves as both id and label. A QChar is one UTF-16 unit, so a character
        // above U+FFFF would not fit this table.
        for (const auto& p : punctuation)
            keys.append({qint64(p.ch), QString::fromLatin1(p.name), QString(QChar(p.ch)), kb(p.usageId)});

        // Unlike the punctuation rows, these hold complete usage codes, because Fn is not on the
        // keyboard page and must not go through kb().
        const struct {
            qint64 id;
            const char* name;
            quint32 usage;
        } others[] = {
            {unprintable(0x08), "Backspace", kb(0x2a)},     {unprintable(0x09), "Tab", kb(0x2b)},
            {unprintable(0x0d), "Enter", kb(0x28)},         {unprintable(0x1b), "Escape", kb(0x29)},
            {unprintable(0x7f), "Delete", kb(0x4c)},        {unprintable(0x104), "Caps Lock", kb(0x39)},
            {unprintable(0x106), "Fn", 0x00000012},         {unprintable(0x10a), "Num Lock", kb(0x53)},
            {unprintable(0x10c), "Scroll Lock", kb(0x47)},  {unprintable(0x301), "Arrow Down", kb(0x51)},
            {unprintable(0x302), "Arrow Left", kb(0x50)},   {unprintable(0x303), "Arrow Right", kb(0x4f)},
            {unprintable(0x304), "Arrow Up", kb(0x52)},     {unprintable(0x305), "End", kb(0x4d)},
            {unprintable(0x306), "Home", kb(0x4a)},         {unprintable(0x307), "Page Down", kb(0x4e)},
            {unprintable(0x308), "Page Up", kb(0x4b)},      {unprintable(0x407), "Insert", kb(0x49)},
            {unprintable(0x505), "Context Menu", kb(0x65)}, {unprintable(0x509), "Pause", kb(0x48)},
            {unprintable(0x608), "Print Screen", kb(0x46)}, {sided(0x100), "Control Left", kb(0xe0)},
            {sided(0x101), "Control Right", kb(0xe4)},      {sided(0x102), "Shift Left", kb(0xe1)},
            {sided(0x103), "Shift Right", kb(0xe5)},        {sided(0x104), "Alt Left", kb(0xe2)},
            {sided(0x105), "Alt Right", kb(0xe6)},          {sided(0x106), "Meta Left", kb(0xe3)},
            {sided(0x107), "Meta Right", kb(0xe7)},         {sided(0x20d), "Numpad Enter", kb(0x58)},
            {sided(0x22a), "Numpad Multiply", kb(0x55)},    {sided(0x22b), "Numpad Add", kb(0x57)},
            {sided(0x22d), "Numpad Subtract", kb(0x56)},    {sided(0x22e), "Numpad Decimal", kb(0x63)},
            {sided(0x22f), "Numpad Divide", kb(0x54)},      {sided(0x23d), "Numpad Equal", kb(0x67)},
        };
        for (const auto& o : others)
            keys.append({o.id, QString::fromLatin1(o.name), QString(), o.usage});
        // The id counts from 0 but the usage id from 1, with 0 last: i = 7 gives sided(0x237) and
        // 0x5f, i = 0 gives sided(0x230) and 0x62.
        for (int i = 0; i < 10; ++i)
            keys.append(
                {sided(0x230 + i), QStringLiteral("Numpad %1").arg(i), QString(), kb(i == 0 ? 0x62 : 0x59 + i - 1)});
        // Ids run on without a gap while the usage ids jump after F12, as in physicalTable(): i =
        // 12 gives "F13", unprintable(0x80d) and id 0x68.
        for (int i = 0; i < 24; ++i)
            keys.append({unprintable(0x801 + i), QStringLiteral("F%1").arg(i + 1), QString(),
                         i < 12 ? kb(0x3a + i) : kb(0x68 + (i - 12))});
        return keys;
    }();
    return table;
}

// The first entry of the table for each value of a member; 0 means "none" and is left out.
template <typename Info, typename Key>
QHash<Key, Info> indexBy(const QList<Info>& table, Key Info::*member)
{
    QHash<Key, Info> index;
    // QHash::insert() replaces an existing value, so the contains() test is what lets the first
    // entry win. Without the zero test, keys that lack a coding would share one slot and a lookup
    // of 0 would return one of them.
    for (const Info& info : table)
        if (info.*member != Key(0) && !index.contains(info.*member))
            index.insert(info.*member, info);
    return index;
}

// Key is deduced from both arguments, so the caller's value must have exactly the index's key
// type.
template <typename Key, typename Info>
std::optional<Info> find(const QHash<Key, Info>& index, Key key)
{
    const auto it = index.constFind(key);
    return it == index.constEnd() ? std::nullopt : std::optional(*it);
}

// "Numpad Enter" → "numpadEnter", "Key A" → "keyA", "F5" → "f5".
QString legacyName(const QString& descriptiveName)
{
    // The first word is lowered whole; later words only get a capital first letter, which leaves
    // digits as they are: "Caps Lock" gives "capsLock", "Numpad 0" gives "numpad0".
    const QStringList words = descriptiveName.split(QLatin1Char(' '));
    QString name = words.first().toLower();
    for (qsizetype i = 1; i < words.size(); ++i)
        name += words[i].left(1).toUpper() + words[i].mid(1);
    return name;
}

} // namespace

namespace keyboard_keys {

// Code 0 is never in the index, so callers may pass it for "no key" and get an empty result.
std::optional<PhysicalKeyInfo> physicalKey(quint32 usageCode)
{
    static const auto index = indexBy(physicalTable(), &PhysicalKeyInfo::usageCode);
    return find(index, usageCode);
}

// Letters are found by their lower-case code point only: 97 gives "Key A", 65 gives nothing.
std::optional<LogicalKeyInfo> logicalKey(qint64 keyId)
{
    static const auto index = indexBy(logicalTable(), &LogicalKeyInfo::keyId);
    return find(index, keyId);
}

// Symbols typed with Shift, such as Qt::Key_Exclam, are not in the table and give an empty result.
std::optional<PhysicalKeyInfo> physicalKeyForQtKey(int qtKey)
{
    static const auto index = indexBy(physicalTable(), &PhysicalKeyInfo::qtKey);
    return find(index, qtKey);
}

std::optional<PhysicalKeyInfo> physicalKeyForKeysym(quint32 keysym)
{
    // The table holds lower-case letter keysyms, so XK_A to XK_Z are moved onto XK_a to XK_z
    // before the lookup. Other shifted keysyms are not folded: XK_exclam does not find "Digit 1".
    if (keysym >= XK_A && keysym <= XK_Z)
        keysym += XK_a - XK_A;
    static const auto index = indexBy(physicalTable(), &PhysicalKeyInfo::x11Keysym);
    return find(index, keysym);
}

// The match is case-sensitive: "keyA" is found, "KeyA" is not. The names are derived from the
// descriptive names in logicalTable(), so renaming an entry there stops its older stored name from
// resolving.
std::optional<qint64> logicalKeyIdForLegacyName(const QString& name)
{
    static const QHash<QString, qint64> index = [] {
        QHash<QString, qint64> byName;
        for (const LogicalKeyInfo& info : logicalTable())
            byName.insert(legacyName(info.name), info.keyId);
        return byName;
    }();
    return find(index, name);
}

} // namespace keyboard_keys
