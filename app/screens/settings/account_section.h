#pragma once

#include <QObject>

#include <functional>
#include <memory>

class AuthController;
class QWidget;
class QuilLabel;
class QuilSettingsSection;

// The settings screen's account: who is signed in and the way out, or the way in.
class AccountSection : public QObject {
    Q_OBJECT
public:
    AccountSection(std::shared_ptr<AuthController> auth, std::function<void()> onSignIn, QObject* owner);

    QuilSettingsSection* signedInView() const { return _signedIn; }
    QuilSettingsSection* signedOutView() const { return _signedOut; }
    void sync();

private:
    std::shared_ptr<AuthController> _auth;
    std::function<void()> _onSignIn;
    QuilSettingsSection* _signedIn;
    QuilLabel* _accountText;
    QuilSettingsSection* _signedOut;
};
