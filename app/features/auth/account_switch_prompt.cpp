#include "account_switch_prompt.h"

#include "auth_controller.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

AccountSwitchPrompt::AccountSwitchPrompt(std::shared_ptr<AuthController> auth, QWidget* window, QObject* parent)
    : QObject(parent), _auth(std::move(auth)), _window(window)
{
    connect(_auth.get(), &Observable::changed, this, &AccountSwitchPrompt::_follow);
    _follow();
}

AccountSwitchPrompt::~AccountSwitchPrompt()
{
    if (_box)
        _box->deleteLater();
}

void AccountSwitchPrompt::_follow()
{
    const std::optional<AuthUser> incoming = _auth->accountAwaitingConfirmation();
    if (!incoming) {
        if (_box)
            _box->close();
        return;
    }
    if (_box)
        return;
    const QString current = _auth->user() ? _auth->user()->email.value_or(_auth->user()->id) : QString();
    const QString other = incoming->email.value_or(incoming->id);
    _box =
        new QMessageBox(QMessageBox::Question, QStringLiteral("Switch accounts?"),
                        QStringLiteral("You are signed in as %1. The browser sign-in that just finished is for %2.\n\n"
                                       "Switch to %2? Your settings will follow that account.")
                            .arg(current, other),
                        QMessageBox::NoButton, _window);
    _box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* keep = _box->addButton(QStringLiteral("Keep %1").arg(current), QMessageBox::RejectRole);
    _box->addButton(QStringLiteral("Switch to %1").arg(other), QMessageBox::AcceptRole);
    _box->setDefaultButton(keep);
    _box->setEscapeButton(keep);
    connect(_box, &QMessageBox::finished, this, [this, keep] {
        const bool accepted = _box && _box->clickedButton() && _box->clickedButton() != keep;
        if (!_auth->accountAwaitingConfirmation())
            return;
        if (accepted)
            _auth->confirmAccountSwitch();
        else
            _auth->keepSignedInAccount();
    });
    if (_window) {
        _window->show();
        _window->raise();
        _window->activateWindow();
    }
    _box->open();
}
