#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class AuthController;
class AuthForm;
class QuilLabel;

// The sign-in screen: Google or e-mail and password, or, for a user already signed in, who it
// is and "Sign Out". Follows the account controller: busy while an operation runs, its
// information and error messages under the buttons.
class SignInPage : public QWidget {
    Q_OBJECT
public:
    SignInPage(std::shared_ptr<AuthController> auth, std::function<void()> onCreateAccount,
               std::function<void()> onBack, QWidget* parent = nullptr);

    AuthForm* form() const { return _form; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _sync();

    std::shared_ptr<AuthController> _auth;
    AuthForm* _form;
    QWidget* _signedIn;
    QuilLabel* _account;
};
