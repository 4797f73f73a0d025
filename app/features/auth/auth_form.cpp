#include "auth_form.h"

#include "core/ui/components/quil_buttons.h"
#include "core/ui/components/quil_headers.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_text_field.h"
#include "core/ui/theme/quil_theme.h"
#include "features/auth/auth_controller.h"
#include "features/auth/auth_or_divider.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QuilLabel* message(const char* name, bool error, QWidget* parent)
{
    auto* label = new QuilLabel(QString(), parent);
    label->setObjectName(QLatin1String(name));
    label->setWordWrap(true);
    label->setTextStyle(
        [error](const QuilTheme& t) { return t.text.bodySmall.withColor(error ? t.colors.error : t.colors.primary); });
    label->hide();
    return label;
}

} // namespace

AuthForm::AuthForm(Texts texts, QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new QuilSectionHeader(QStringLiteral("Continue"), QString(), this));
    _google = new QuilPrimaryButton(QStringLiteral("Continue with Google"), this);
    _google->setObjectName(QStringLiteral("googleButton"));
    _google->setIcon(QuilIcon::google);
    column->addWidget(_google);
    column->addSpacing(QuilUiTokens::spaceM);
    column->addWidget(new AuthOrDivider(this));
    column->addSpacing(QuilUiTokens::spaceM);

    column->addWidget(new QuilSectionHeader(texts.emailSection, QString(), this));
    _email = new QuilTextField(QString(), QStringLiteral("Email"), this);
    _email->setObjectName(QStringLiteral("emailField"));
    _email->lineEdit()->setAccessibleName(QStringLiteral("Email"));
    _email->lineEdit()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_email);
    column->addSpacing(QuilUiTokens::spaceM);
    _password = new QuilTextField(QString(), QStringLiteral("Password"), this);
    _password->setObjectName(QStringLiteral("passwordField"));
    _password->lineEdit()->setAccessibleName(QStringLiteral("Password"));
    _password->setMasked(true);
    _password->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText
                                               | Qt::ImhNoAutoUppercase);
    column->addWidget(_password);
    column->addSpacing(QuilUiTokens::spaceL);

    _primary = new QuilPrimaryButton(texts.primary, this);
    _primary->setObjectName(QStringLiteral("authPrimaryButton"));
    column->addWidget(_primary);
    column->addSpacing(QuilUiTokens::spaceS);
    _secondary = new QuilSecondaryButton(texts.secondary, this);
    _secondary->setObjectName(QStringLiteral("authSecondaryButton"));
    column->addWidget(_secondary);

    _info = message("authInfo", false, this);
    _error = message("authError", true, this);
    column->addSpacing(QuilUiTokens::spaceS);
    column->addWidget(_info);
    column->addWidget(_error);

    connect(_google, &QAbstractButton::clicked, this, &AuthForm::googleRequested);
    connect(_primary, &QAbstractButton::clicked, this, &AuthForm::primaryRequested);
    connect(_secondary, &QAbstractButton::clicked, this, &AuthForm::secondaryRequested);
    // Enter in the password field is the main action; in the e-mail field it moves on.
    connect(_password, &QuilTextField::submitted, this, [this] {
        if (_primary->isEnabled())
            Q_EMIT primaryRequested();
    });
    connect(_email, &QuilTextField::submitted, this, [this] { _password->setFocus(); });
    setTabOrder(_google, _email);
    setTabOrder(_email, _password);
    setTabOrder(_password, _primary);
    setTabOrder(_primary, _secondary);
}

QString AuthForm::email() const
{
    return _email->text().trimmed();
}

QString AuthForm::password() const
{
    return _password->text();
}

void AuthForm::_setBusy(bool busy)
{
    if (busy == _busy)
        return;
    _busy = busy;
    QWidget* focused = QApplication::focusWidget();
    if (busy)
        _focusBeforeBusy = focused && isAncestorOf(focused) ? focused : nullptr;
    for (QWidget* control : std::initializer_list<QWidget*>{_google, _email, _password, _primary, _secondary})
        control->setEnabled(!busy);
    if (busy) {
        _focusWhileBusy = QApplication::focusWidget();
    } else if (_focusBeforeBusy && QApplication::focusWidget() == _focusWhileBusy && _focusBeforeBusy->isVisible()) {
        _focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    }
}

void AuthForm::showState(const AuthController& auth)
{
    _setBusy(auth.status() == AuthStatus::loading);
    _setMessages(auth.infoMessage().value_or(QString()), auth.errorMessage().value_or(QString()));
}

void AuthForm::_setMessages(const QString& info, const QString& error)
{
    _info->setText(info);
    _info->setVisible(!info.isEmpty());
    _error->setText(error);
    _error->setVisible(!error.isEmpty());
    // A gap between the two when both show.
    _error->setContentsMargins(0, info.isEmpty() ? 0 : QuilUiTokens::spaceS, 0, 0);
}
