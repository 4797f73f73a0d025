#include "sign_up_page.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_text_field.h"
#include "features/auth/auth_component.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_form.h"

#include <QPointer>
#include <QVBoxLayout>

namespace {

// Creates the account; one that awaits its e-mail's confirmation goes on to the sign-in screen
// (if this screen is still shown), which shows the controller's word about it.
QCoro::Task<void> signUp(QPointer<SignUpPage> page, std::shared_ptr<AuthController> auth, QString email,
                         QString password, std::function<void()> onShowSignIn)
{
    auto creating = auth->signUp(std::move(email), std::move(password));
    const bool awaitsConfirmation = co_await std::move(creating);
    if (page && page->isVisible() && awaitsConfirmation && onShowSignIn)
        onShowSignIn();
}

} // namespace

SignUpPage::SignUpPage(std::shared_ptr<AuthController> auth, std::function<void()> onShowSignIn,
                       std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _auth(std::move(auth)), _onShowSignIn(std::move(onShowSignIn))
{
    setObjectName(QStringLiteral("signUpScreen"));
    _form = new AuthForm({QStringLiteral("Email Registration"), QStringLiteral("Create Account"),
                          QStringLiteral("Already have an account?")});
    connect(_form, &AuthForm::googleRequested, this, [this] { runDetached(_auth->signInWithGoogle()); });
    connect(_form, &AuthForm::primaryRequested, this,
            [this] { runDetached(signUp(this, _auth, _form->email(), _form->password(), _onShowSignIn)); });
    connect(_form, &AuthForm::secondaryRequested, this, [this] {
        if (_onShowSignIn)
            _onShowSignIn();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthComponent(QStringLiteral("Create Quillora Account"),
                                        QStringLiteral("Register with Google or your email to continue."), _form,
                                        std::move(onBack), this));
    connect(_auth.get(), &Observable::changed, this, &SignUpPage::_sync);
    _sync();
}

void SignUpPage::_sync()
{
    _form->showState(*_auth);
}

void SignUpPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    _form->emailField()->setFocus();
}
