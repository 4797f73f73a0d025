#pragma once

#include "core/platform/key_event_poster.h"

#include <QStringList>

// Which keys paste in the application that has the keyboard. Most apps paste the clipboard with
// Control+V. Terminal emulators send Control+V to the program running inside, so they paste
// with Control+Shift+V; the xterm family pastes the primary selection with Shift+Insert.
namespace paste_chords {

enum class Kind { controlV, controlShiftV, shiftInsertPrimary };

// The kind for an application's window class or instance names (any of them, any case).
Kind kindForApp(const QStringList& appNames);

QList<KeyEventPoster::KeyEvent> chord(Kind kind);

} // namespace paste_chords
