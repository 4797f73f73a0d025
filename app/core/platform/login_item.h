#pragma once

// Whether the desktop starts the app when the user logs in.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Registers or unregisters the app; does nothing when it already is as asked. Throws
    // StorageException when the desktop's entry cannot be written or removed.
    virtual void setEnabled(bool enabled) = 0;
};
