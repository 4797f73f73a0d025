/*
 * Builds two settings sections, one for a signed-in user and one with the invitation to sign in,
 * and shows one of them at a time. Sign-out goes to the auth controller as a detached task,
 * sign-in to the owner's callback; neither handler touches the views. They switch when the
 * controller reports a change and sync() runs. The constructor does not call sync(), so the owner
 * must do so once to set the first view.
 */
#include "account_section.h"

#include "core/foundation/detached_task.h"
#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_settings_row.h"
#include "core/ui/theme/quil_theme.h"
#include "features/auth/auth_controller.h"

AccountSection::AccountSection(std::shared_ptr<AuthController> auth, std::function<void()> onSignIn, QObject* owner)
    : QObject(owner), _auth(std::move(auth)), _onSignIn(std::move(onSignIn))
{
    _accountText = new QuilLabel;
    _accountText->setObjectName(QStringLiteral("accountText"));
    _accountText->setTextStyle(
        [](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurfaceVariant); });
    auto* accountRow = new QuilSettingsRow(QStringLiteral("Account"));
    accountRow->setSubtitleView(_accountText);
    auto* signOut = new QuilSecondaryButton(QStringLiteral("SIGN OUT"));
    signOut->setObjectName(QStringLiteral("signOutButton"));
    connect(signOut, &QAbstractButton::clicked, this, [this] { runDetached(_auth->signOut()); });
    auto* sessionRow =
        new QuilSettingsRow(QStringLiteral("Session"), QStringLiteral("Manage your current account session"), signOut);
    _signedIn = new QuilSettingsSection(QStringLiteral("Account & Session"), {accountRow, sessionRow});
    _signedIn->setObjectName(QStringLiteral("signedInSection"));

    auto* signIn = new QuilPrimaryButton(QStringLiteral("SIGN IN"));
    signIn->setObjectName(QStringLiteral("signInButton"));
    // The callback is optional; without one the button does nothing.
    connect(signIn, &QAbstractButton::clicked, this, [this] {
        if (_onSignIn)
            _onSignIn();
    });
    auto* inviteRow =
        new QuilSettingsRow(QStringLiteral("Sign in to Quillora"),
                            QStringLiteral("Your settings follow your account, and the gateway needs one"), signIn);
    _signedOut = new QuilSettingsSection(QStringLiteral("Account"), {inviteRow});
    _signedOut->setObjectName(QStringLiteral("signedOutSection"));
    // Without an auth controller there is nothing to follow, and sync() shows the signed-out
    // section.
    if (_auth)
        connect(_auth.get(), &Observable::changed, this, &AccountSection::sync);
}

void AccountSection::sync()
{
    // The status alone is not enough: the user is dereferenced below, so an authenticated state
    // without a user counts as signed out.
    const bool signedIn = _auth && _auth->status() == AuthStatus::authenticated && _auth->user();
    _signedIn->setVisible(signedIn);
    _signedOut->setVisible(!signedIn);
    if (signedIn) {
        const AuthUser& user = *_auth->user();
        // An account without an email shows its id: with id "u42" the text is "Signed in as u42".
        // After sign-out the old text stays in the hidden section and is replaced at the next
        // sign-in.
        _accountText->setText(QStringLiteral("Signed in as ") + user.email.value_or(user.id));
    }
}
