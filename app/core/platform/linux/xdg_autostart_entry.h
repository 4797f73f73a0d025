#pragma once

#include "core/platform/login_item.h"

#include <QString>

// The app's entry in the desktop's autostart folder ("ondrelis.desktop" under
// $XDG_CONFIG_HOME/autostart): desktops that follow the freedesktop.org autostart rules start
// every application with an entry there at login.
class XdgAutostartEntry : public LoginItem {
public:
    // directory: the autostart folder; executable: the program the entry starts.
    XdgAutostartEntry(QString directory, QString executable);

    // $XDG_CONFIG_HOME/autostart ($HOME/.config/autostart when unset).
    static QString defaultDirectory();

    QString filePath() const;
    // The entry's text for this executable.
    QString contents() const;

    // Enabled when the entry is there and starts this executable; an entry that starts another
    // (the app moved) or that the user turned off in their desktop's settings counts as off, and
    // turning on writes it afresh.
    bool isEnabled() const override;
    void setEnabled(bool enabled) override;

private:
    QString _directory;
    QString _executable;
};

// An argument of a desktop entry's Exec key, quoted when it needs to be.
QString desktopEntryExecArgument(const QString& argument);
