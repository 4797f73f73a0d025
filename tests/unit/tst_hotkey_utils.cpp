#include "features/hotkey/hotkey_utils.h"
#include "features/hotkey/keyboard_keys.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

using Mods = QList<ModifierKey>;
Q_DECLARE_METATYPE(KeyIdentity)

namespace {
constexpr quint32 usage(quint32 id)
{
    return 0x00070000 | id;
}
const quint32 spaceBar = 458796;

QString describe(const HotkeyCombination& h)
{
    return keyboardKeyIdentity(h.key) + QLatin1Char('+') + hotKeyModifierLabels(h).join(QLatin1Char(','))
           + QLatin1Char('@') + shortcutScopeName(h.scope);
}
} // namespace

class TestHotkeyUtils : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultIsControlShiftSpace()
    {
        const HotkeyCombination a = defaultGlobalHotKey();
        const HotkeyCombination b = defaultGlobalHotKey();
        QCOMPARE(keyboardKeyIdentity(a.key), QStringLiteral("physical:458796"));
        QCOMPARE(*a.modifiers, (Mods{ModifierKey::control, ModifierKey::shift}));
        QCOMPARE(a.scope, ShortcutScope::system);
        QVERIFY(a.identifier != b.identifier);
        QCOMPARE(QUuid(a.identifier).version(), QUuid::Random);
        QCOMPARE(a.identifier.size(), 36);
        QCOMPARE(hotKeyModifierLabels(a), (QStringList{"⌃", "⇧"}));
        QCOMPARE(hotKeyKeyLabel(a.key), QStringLiteral("Space"));

        const QJsonObject stored = QJsonDocument::fromJson(hotKeyToStoredJson(a).toUtf8()).object();
        QCOMPARE(stored.value("key").toObject(), QJsonObject({{"usageCode", 458796}}));
        QCOMPARE(stored.value("modifiers").toVariant().toStringList(), (QStringList{"control", "shift"}));
        QCOMPARE(stored.value("scope").toString(), QStringLiteral("system"));
        QVERIFY(hotKeyToStoredJson(a).startsWith(QLatin1String("{\"identifier\":")));
    }

    void normalisingAndEquality()
    {
        const auto h = HotkeyCombination::create(KeyIdentity::physical(usage(0x14)),
                                                 Mods{ModifierKey::capsLock, ModifierKey::shift, ModifierKey::control,
                                                      ModifierKey::shift, ModifierKey::meta},
                                                 ShortcutScope::inapp);
        const HotkeyCombination n = normalizeHotKey(h);
        QCOMPARE(*n.modifiers,
                 (Mods{ModifierKey::control, ModifierKey::shift, ModifierKey::meta, ModifierKey::capsLock}));
        QCOMPARE(n.scope, ShortcutScope::system);
        QVERIFY(n.identifier != h.identifier);
        QVERIFY(normalizeHotKey(n).identifier != n.identifier);
        QVERIFY(hotKeysEqual(h, n));
        QCOMPARE(normalizeHotKeyModifiers(std::nullopt), Mods{});

        // Only identifiers or modifier order differ: equal. Another key, kind or modifier: not.
        const auto reordered =
            HotkeyCombination::create(KeyIdentity::physical(spaceBar), Mods{ModifierKey::shift, ModifierKey::control});
        QVERIFY(hotKeysEqual(defaultGlobalHotKey(), reordered));
        QVERIFY(!hotKeysEqual(
            defaultGlobalHotKey(),
            HotkeyCombination::create(KeyIdentity::logical(32), Mods{ModifierKey::control, ModifierKey::shift})));
        QVERIFY(!hotKeysEqual(defaultGlobalHotKey(),
                              HotkeyCombination::create(KeyIdentity::physical(spaceBar), Mods{ModifierKey::control})));
        QVERIFY(!hotKeysEqual(defaultGlobalHotKey(),
                              HotkeyCombination::create(KeyIdentity::physical(usage(0x14)),
                                                        Mods{ModifierKey::control, ModifierKey::shift})));
    }

    void labels_data()
    {
        QTest::addColumn<KeyIdentity>("key");
        QTest::addColumn<QString>("label");
        QTest::newRow("Key Q") << KeyIdentity::physical(usage(0x14)) << "Q";
        QTest::newRow("Digit 3") << KeyIdentity::physical(usage(0x20)) << "3";
        QTest::newRow("Digit 0") << KeyIdentity::physical(usage(0x27)) << "0";
        QTest::newRow("Arrow Left") << KeyIdentity::physical(usage(0x50)) << "←";
        QTest::newRow("Arrow Up") << KeyIdentity::physical(usage(0x52)) << "↑";
        QTest::newRow("Escape") << KeyIdentity::physical(usage(0x29)) << "Escape";
        QTest::newRow("F24") << KeyIdentity::physical(usage(0x73)) << "F24";
        QTest::newRow("Numpad 5") << KeyIdentity::physical(usage(0x5d)) << "Numpad 5";
        QTest::newRow("unknown physical") << KeyIdentity::physical(usage(0x99)) << "Key";
        QTest::newRow("logical a") << KeyIdentity::logical('a') << "A";
        QTest::newRow("logical space") << KeyIdentity::logical(32) << "Space";
        QTest::newRow("logical slash") << KeyIdentity::logical('/') << "/";
        QTest::newRow("logical arrow down") << KeyIdentity::logical(0x00100000301LL) << "↓";
        QTest::newRow("logical F1") << KeyIdentity::logical(0x00100000801LL) << "F1";
    }
    void labels()
    {
        QFETCH(KeyIdentity, key);
        QFETCH(QString, label);
        QCOMPARE(hotKeyKeyLabel(key), label);
    }

    void modifierLabelsInCanonicalOrder()
    {
        const auto h = HotkeyCombination::create(KeyIdentity::physical(spaceBar),
                                                 Mods{ModifierKey::fn, ModifierKey::meta, ModifierKey::alt,
                                                      ModifierKey::shift, ModifierKey::control, ModifierKey::capsLock});
        QCOMPARE(hotKeyModifierLabels(h), (QStringList{"⌃", "⇧", "⌥", "⌘", "fn", "⇪"}));
    }

    void storedForms_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // describe() of the value read; "default" for the default
        const QString id = QStringLiteral("\"identifier\":\"x\",");
        QTest::newRow("empty") << ""
                               << "default";
        QTest::newRow("null") << "null"
                              << "default";
        QTest::newRow("array") << "[]"
                               << "default";
        QTest::newRow("not JSON") << "{key"
                                  << "default";
        QTest::newRow("key missing") << "{\"modifiers\":[\"control\"]}"
                                     << "default";
        QTest::newRow("key not an object") << "{\"key\":458796}"
                                           << "default";
        QTest::newRow("usageCode as text") << "{\"key\":{\"usageCode\":\"458796\"}}"
                                           << "default";
        QTest::newRow("usageCode with a fraction") << "{\"key\":{\"usageCode\":458796.5}}"
                                                   << "default";
        QTest::newRow("unknown usage code") << "{\"key\":{\"usageCode\":458999}}"
                                            << "default";
        QTest::newRow("unknown modifier") << "{\"key\":{\"usageCode\":458756},\"modifiers\":[\"hyper\"]}"
                                          << "default";
        QTest::newRow("modifier not text") << "{\"key\":{\"usageCode\":458756},\"modifiers\":[1]}"
                                           << "default";
        QTest::newRow("modifiers not a list") << "{\"key\":{\"usageCode\":458756},\"modifiers\":\"shift\"}"
                                              << "default";
        QTest::newRow("unknown scope") << "{\"key\":{\"usageCode\":458756},\"scope\":\"global\"}"
                                       << "default";
        QTest::newRow("identifier a number") << "{\"identifier\":5,\"key\":{\"usageCode\":458756}}"
                                             << "default";
        QTest::newRow("repeated modifiers")
            << "{" + id + "\"key\":{\"usageCode\":458796},\"modifiers\":[\"shift\",\"control\",\"shift\"]}"
            << "physical:458796+⌃,⇧@system";
        QTest::newRow("inapp reads as system")
            << "{\"key\":{\"usageCode\":458756},\"modifiers\":[],\"scope\":\"inapp\"}"
            << "physical:458756+@system";
        QTest::newRow("logical member wins")
            << "{\"key\":{\"keyId\":32,\"usageCode\":458796},\"modifiers\":[\"control\",\"shift\"]}"
            << "logical:32+⌃,⇧@system";
        QTest::newRow("unknown logical falls to physical")
            << "{\"key\":{\"keyId\":999999,\"usageCode\":458796},\"modifiers\":null}"
            << "physical:458796+@system";
        QTest::newRow("null identifier and scope")
            << "{\"identifier\":null,\"key\":{\"usageCode\":458756},\"scope\":null}"
            << "physical:458756+@system";
        QTest::newRow("older form")
            << "{\"keyCode\":\"keyD\",\"modifiers\":[\"meta\",\"alt\"],\"scope\":\"inapp\",\"identifier\":\"x\"}"
            << "physical:458759+⌥,⌘@system";
        QTest::newRow("older form, arrow") << "{\"keyCode\":\"arrowUp\",\"scope\":\"elsewhere\",\"identifier\":\"x\"}"
                                           << "physical:458834+@system";
        QTest::newRow("older form, unknown key")
            << "{\"keyCode\":\"hyperKey\",\"scope\":\"system\",\"identifier\":\"x\"}"
            << "default";
        QTest::newRow("older form, no identifier") << "{\"keyCode\":\"space\",\"scope\":\"system\"}"
                                                   << "default";
        QTest::newRow("older form, unknown modifier")
            << "{\"keyCode\":\"space\",\"modifiers\":[\"super\"],\"scope\":\"system\",\"identifier\":\"x\"}"
            << "default";
    }
    void storedForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        const HotkeyCombination read = hotKeyFromStoredJson(stored);
        QCOMPARE(describe(read), expected == "default" ? describe(defaultGlobalHotKey()) : expected);
        QVERIFY(read.identifier != QLatin1String("x")); // always normalised: a fresh identifier
    }

    void writeThenReadGivesAnEqualValue()
    {
        const auto h = HotkeyCombination::create(KeyIdentity::logical(0x00100000801LL),
                                                 Mods{ModifierKey::alt, ModifierKey::control}, ShortcutScope::inapp);
        const QString text = hotKeyToStoredJson(h);
        QVERIFY(text.contains(QLatin1String("\"scope\":\"system\"")));
        QVERIFY(text.contains(QLatin1String("{\"keyId\":4294969345}")));
        const HotkeyCombination back = hotKeyFromStoredJson(text);
        QVERIFY(hotKeysEqual(back, h));
        QVERIFY(back.identifier != h.identifier);
    }

    void keyboardTablesCoverTheKeysAShortcutUses()
    {
        // Every physical key can be grabbed on X11 (except Fn) and is reached from its keysym.
        for (quint32 id = 0x04; id <= 0x73; ++id) {
            const auto info = keyboard_keys::physicalKey(usage(id));
            if (!info)
                continue;
            QVERIFY2(info->x11Keysym != 0, info->name);
            QCOMPARE(keyboard_keys::physicalKeyForKeysym(info->x11Keysym)->usageCode, usage(id));
        }
        for (quint32 id : {0x04u, 0x27u, 0x2cu, 0x3au, 0x45u, 0x68u, 0x73u, 0x4fu, 0x4cu, 0x28u, 0x62u, 0xe0u, 0xe7u})
            QVERIFY2(keyboard_keys::physicalKey(usage(id)), qPrintable(QString::number(id, 16)));
        QCOMPARE(keyboard_keys::physicalKeyForQtKey(Qt::Key_F13)->usageCode, usage(0x68));
        QCOMPARE(keyboard_keys::physicalKeyForKeysym('Q')->usageCode, usage(0x14));
        // Each logical key types on a known physical key.
        for (qint64 id :
             {qint64('a'), qint64('0'), qint64(' '), qint64('`'), 0x00100000818LL, 0x00200000239LL, 0x00200000107LL}) {
            const auto logical = keyboard_keys::logicalKey(id);
            QVERIFY2(logical, qPrintable(QString::number(id)));
            QVERIFY(keyboard_keys::physicalKey(logical->usageCode));
        }
    }
};

QTEST_GUILESS_MAIN(TestHotkeyUtils)
#include "tst_hotkey_utils.moc"
