#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class AuthController;
class AuthForm;

// The sign-up screen: Google or e-mail and password. An account that awaits the e-mail's
// confirmation sends the user to the sign-in screen, which says so.
class SignUpPage : public QWidget {
    Q_OBJECT
public:
    SignUpPage(std::shared_ptr<AuthController> auth, std::function<void()> onShowSignIn, std::function<void()> onBack,
               QWidget* parent = nullptr);

    AuthForm* form() const { return _form; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _sync();

    std::shared_ptr<AuthController> _auth;
    std::function<void()> _onShowSignIn;
    AuthForm* _form;
};
