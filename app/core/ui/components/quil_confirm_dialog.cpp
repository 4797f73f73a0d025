#include "quil_confirm_dialog.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_buttons.h"
#include "quil_label.h"
#include "quil_text_button.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

QuilConfirmDialog::QuilConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel,
                                     const QString& confirmLabel, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("confirmDialog"));
    // A window takes no palette from its parent: it gets the parent's theme itself.
    setQuilTheme(this, &quilTheme(parent));
    setWindowTitle(title);
    setModal(true);
    auto* heading = new QuilLabel(title, this);
    heading->setObjectName(QStringLiteral("confirmDialogTitle"));
    heading->setTextStyle([](const QuilTheme& theme) { return theme.text.titleLarge; });
    auto* body = new QuilLabel(text, this);
    body->setObjectName(QStringLiteral("confirmDialogText"));
    body->setWordWrap(true);
    body->setTextStyle(
        [](const QuilTheme& theme) { return theme.text.bodyMedium.withColor(theme.colors.onSurfaceVariant); });
    _cancel = new QuilTextButton(cancelLabel, this);
    _cancel->setObjectName(QStringLiteral("confirmDialogCancel"));
    _confirm = new QuilPrimaryButton(confirmLabel, this);
    _confirm->setObjectName(QStringLiteral("confirmDialogConfirm"));
    connect(_cancel, &QAbstractButton::clicked, this, [this] {
        _answer = false;
        reject();
    });
    connect(_confirm, &QAbstractButton::clicked, this, [this] {
        _answer = true;
        accept();
    });

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(QuilUiTokens::spaceS);
    buttons->addStretch(1);
    buttons->addWidget(_cancel);
    buttons->addWidget(_confirm);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(QuilUiTokens::spaceXl, QuilUiTokens::spaceXl, QuilUiTokens::spaceXl,
                               QuilUiTokens::spaceL);
    layout->setSpacing(QuilUiTokens::spaceM);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addSpacing(QuilUiTokens::spaceS);
    layout->addLayout(buttons);
    setMinimumWidth(360);
    setMaximumWidth(480);
    _cancel->setFocus();
}

QCoro::Task<std::optional<bool>> QuilConfirmDialog::ask(QWidget* parent, QString title, QString text,
                                                        QString cancelLabel, QString confirmLabel)
{
    // Deleted only after the answer is read: a dialog deleted on close would drop the queued
    // resumption of this wait along with itself.
    QPointer<QuilConfirmDialog> dialog = new QuilConfirmDialog(title, text, cancelLabel, confirmLabel, parent);
    dialog->open();
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const std::optional<bool> answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

void QuilConfirmDialog::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.fillRect(rect(), theme.colors.surfaceContainer);
}
