#pragma once

#include <QString>

// Where this app keeps its per-user files.
class PlatformPaths {
public:
    virtual ~PlatformPaths() = default;
    // Fails with a PlatformServiceException "Unable to get application support directory".
    virtual QString applicationSupportDirectory() const = 0;
    // The preferences file.
    virtual QString preferencesFile() const = 0;
};

// The XDG folders: $XDG_DATA_HOME/ondrelis and $XDG_CONFIG_HOME/ondrelis/preferences.json.
class XdgPlatformPaths : public PlatformPaths {
public:
    QString applicationSupportDirectory() const override;
    QString preferencesFile() const override;
};
