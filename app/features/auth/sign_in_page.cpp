#include "sign_in_page.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "features/auth/auth_component.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_form.h"

#include <QAbstractButton>
#include <QVBoxLayout>

SignInPage::SignInPage(std::shared_ptr<AuthController> auth, std::function<void()> onCreateAccount,
                       std::function<void()> onBack, QWidget* parent)
    : QWidget(parent), _auth(std::move(auth))
{
    setObjectName(QStringLiteral("signInScreen"));
    // The form, or the signed-in block: only the one shown takes room.
    auto* bodyWidget = new QWidget;
    _form =
        new AuthForm({QStringLiteral("Email Sign In"), QStringLiteral("Sign In"), QStringLiteral("Create Account")});
    connect(_form, &AuthForm::googleRequested, this, [this] { runDetached(_auth->signInWithGoogle()); });
    connect(_form, &AuthForm::primaryRequested, this,
            [this] { runDetached(_auth->signInWithEmail(_form->email(), _form->password())); });
    connect(_form, &AuthForm::secondaryRequested, this, [onCreateAccount = std::move(onCreateAccount)] {
        if (onCreateAccount)
            onCreateAccount();
    });

    // Already signed in: who, and the way out.
    _signedIn = new QWidget;
    auto* signedIn = new QVBoxLayout(_signedIn);
    signedIn->setContentsMargins(0, 0, 0, 0);
    signedIn->setSpacing(0);
    auto* title = new QuilLabel(QStringLiteral("Account"), _signedIn);
    title->setTextStyle([](const QuilTheme& t) { return t.text.titleMedium.withWeight(800); });
    _account = new QuilLabel(QString(), _signedIn);
    _account->setObjectName(QStringLiteral("signedInAccount"));
    _account->setWordWrap(true);
    _account->setTextStyle([](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant); });
    auto* signOut = new QuilSecondaryButton(QStringLiteral("Sign Out"), _signedIn);
    signOut->setObjectName(QStringLiteral("authSignOutButton"));
    connect(signOut, &QAbstractButton::clicked, this, [this] { runDetached(_auth->signOut()); });
    signedIn->addWidget(title);
    signedIn->addSpacing(QuilUiTokens::spaceXs);
    signedIn->addWidget(_account);
    signedIn->addSpacing(QuilUiTokens::spaceM);
    signedIn->addWidget(signOut);

    auto* body = new QVBoxLayout(bodyWidget);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_form);
    body->addWidget(_signedIn);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new AuthComponent(QStringLiteral("Sign In to Quillora"),
                                        QStringLiteral("Use Google or your email to access your account."), bodyWidget,
                                        std::move(onBack), this));
    connect(_auth.get(), &Observable::changed, this, &SignInPage::_sync);
    _sync();
}

void SignInPage::_sync()
{
    const AuthController& auth = *_auth;
    const bool signedIn = auth.status() == AuthStatus::authenticated;
    _form->setVisible(!signedIn);
    _signedIn->setVisible(signedIn);
    if (signedIn) {
        const std::optional<QString>& email = auth.user() ? auth.user()->email : std::nullopt;
        _account->setText(email ? QStringLiteral("Signed in as ") + *email : QStringLiteral("Signed in to Quillora."));
    }
    _form->showState(auth);
}

void SignInPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (_form->isVisible())
        _form->emailField()->setFocus();
}
