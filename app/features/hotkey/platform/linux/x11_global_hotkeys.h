#pragma once

#include "features/hotkey/global_hotkey_facility.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

struct _XDisplay;
struct xcb_connection_t;
class QSocketNotifier;

// Global shortcuts on X11: a passive key grab on the root window for the combination's key code,
// once for each state of the lock modifiers (none, Caps Lock, Num Lock, both), so the shortcut
// works whatever locks are on. A grab another client holds makes the registration fail. Presses
// arrive on a connection of this object's own; key repeat does not count as a press.
class X11GlobalHotkeys final : public QObject, public GlobalHotkeyFacility {
    Q_OBJECT
public:
    explicit X11GlobalHotkeys(QObject* parent = nullptr);
    ~X11GlobalHotkeys() override;

    void registerHotkey(const HotkeyCombination& combination, std::function<void()> onPressed) override;
    void unregisterAll() override;

private:
    struct Grab {
        uint8_t keycode;
        uint16_t modifiers;
        std::function<void()> onPressed;
        bool pressed = false;
    };

    void _drain(bool readSocket);
    void _handle(uint8_t type, uint8_t keycode, uint16_t state);
    void _ungrab(uint8_t keycode, uint16_t modifiers);
    QList<uint16_t> _lockVariants() const;

    _XDisplay* _display = nullptr;
    xcb_connection_t* _connection = nullptr;
    uint32_t _root = 0;
    uint16_t _numLockMask = 0;
    QSocketNotifier* _notifier = nullptr;
    QList<Grab> _grabs;
    QString _unavailableReason;
};
