#pragma once

#include <QPointer>
#include <QWidget>

class AuthController;
class QuilLabel;
class QuilPrimaryButton;
class QuilSecondaryButton;
class QuilTextField;

// The account screens' form: "Continue with Google", the divider, the e-mail and password
// fields, the main action, the other screen's action, and under them the information and
// error messages. It checks nothing itself: what was typed goes to the backend as it is
// (the e-mail trimmed).
class AuthForm : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString emailSection; // "Email Sign In"
        QString primary; // "Sign In"
        QString secondary; // "Create Account"
    };

    explicit AuthForm(Texts texts, QWidget* parent = nullptr);

    QString email() const; // trimmed
    QString password() const; // as typed
    QuilTextField* emailField() const { return _email; }
    QuilTextField* passwordField() const { return _password; }

    // The account controller's state: busy while an operation runs, its information and error
    // messages.
    void showState(const AuthController& auth);

Q_SIGNALS:
    void googleRequested();
    void primaryRequested();
    void secondaryRequested();

private:
    // While an operation runs every control here is off (the screen's Back stays on). The
    // focus that had to leave a control going off comes back to it afterwards, unless the user
    // moved it meanwhile: after a failed sign-in, Enter tries again instead of going Back.
    void _setBusy(bool busy);
    void _setMessages(const QString& info, const QString& error);

    QuilPrimaryButton* _google;
    QuilTextField* _email;
    QuilTextField* _password;
    QuilPrimaryButton* _primary;
    QuilSecondaryButton* _secondary;
    QuilLabel* _info;
    QuilLabel* _error;
    bool _busy = false;
    QPointer<QWidget> _focusBeforeBusy;
    QPointer<QWidget> _focusWhileBusy;
};
