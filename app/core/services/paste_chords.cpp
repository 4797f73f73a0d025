#include "paste_chords.h"

namespace paste_chords {
namespace {

struct App {
    const char* name;
    Kind kind;
};

// Terminal emulators by window class or instance (lower case).
constexpr App kTerminals[] = {
    {"xterm", Kind::shiftInsertPrimary},
    {"uxterm", Kind::shiftInsertPrimary},
    {"rxvt", Kind::shiftInsertPrimary},
    {"urxvt", Kind::shiftInsertPrimary},
    {"rxvt-unicode", Kind::shiftInsertPrimary},
    {"aterm", Kind::shiftInsertPrimary},
    {"eterm", Kind::shiftInsertPrimary},
    {"gnome-terminal", Kind::controlShiftV},
    {"gnome-terminal-server", Kind::controlShiftV},
    {"org.gnome.terminal", Kind::controlShiftV},
    {"kgx", Kind::controlShiftV},
    {"org.gnome.console", Kind::controlShiftV},
    {"org.gnome.ptyxis", Kind::controlShiftV},
    {"ptyxis", Kind::controlShiftV},
    {"konsole", Kind::controlShiftV},
    {"org.kde.konsole", Kind::controlShiftV},
    {"yakuake", Kind::controlShiftV},
    {"xfce4-terminal", Kind::controlShiftV},
    {"alacritty", Kind::controlShiftV},
    {"kitty", Kind::controlShiftV},
    {"wezterm", Kind::controlShiftV},
    {"org.wezfurlong.wezterm", Kind::controlShiftV},
    {"tilix", Kind::controlShiftV},
    {"com.gexperts.tilix", Kind::controlShiftV},
    {"terminator", Kind::controlShiftV},
    {"foot", Kind::controlShiftV},
    {"footclient", Kind::controlShiftV},
    {"st", Kind::controlShiftV},
    {"st-256color", Kind::controlShiftV},
    {"lxterminal", Kind::controlShiftV},
    {"mate-terminal", Kind::controlShiftV},
    {"qterminal", Kind::controlShiftV},
    {"terminology", Kind::controlShiftV},
    {"sakura", Kind::controlShiftV},
    {"guake", Kind::controlShiftV},
    {"tilda", Kind::controlShiftV},
    {"deepin-terminal", Kind::controlShiftV},
    {"cool-retro-term", Kind::controlShiftV},
    {"contour", Kind::controlShiftV},
    {"blackbox", Kind::controlShiftV},
    {"com.raggesilver.blackbox", Kind::controlShiftV},
};

} // namespace

Kind kindForApp(const QStringList& appNames)
{
    for (const QString& name : appNames) {
        const QString lower = name.toLower();
        for (const App& app : kTerminals) {
            if (lower == QLatin1String(app.name))
                return app.kind;
        }
    }
    return Kind::controlV;
}

QList<KeyEventPoster::KeyEvent> chord(Kind kind)
{
    using Key = KeyEventPoster::Key;
    switch (kind) {
    case Kind::controlShiftV:
        return {{Key::control, true, true}, {Key::shift, true, true},  {Key::v, true, true},
                {Key::v, false, true},      {Key::shift, false, true}, {Key::control, false, false}};
    case Kind::shiftInsertPrimary:
        return {{Key::shift, true, false},
                {Key::insert, true, false},
                {Key::insert, false, false},
                {Key::shift, false, false}};
    case Kind::controlV: break;
    }
    return {{Key::control, true, true}, {Key::v, true, true}, {Key::v, false, true}, {Key::control, false, false}};
}

} // namespace paste_chords
