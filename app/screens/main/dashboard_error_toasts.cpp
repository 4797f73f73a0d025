#include "dashboard_error_toasts.h"

#include "core/ui/components/quil_icon_view.h"
#include "core/ui/components/quil_label.h"
#include "core/ui/components/quil_text_button.h"
#include "core/ui/theme/quil_theme.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

DashboardErrorToasts::DashboardErrorToasts(QWidget* window) : QWidget(window)
{
    using T = QuilUiTokens;
    setObjectName(QStringLiteral("errorToast"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleDescription(QStringLiteral("Error"));
    const QuilTheme& theme = quilTheme(window);
    _icon = new QuilIconView(QuilIcon::alertCircleOutline, 20, theme.colors.onError, this);
    _text = new QuilLabel(QString(), this);
    _text->setObjectName(QStringLiteral("errorToastText"));
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _text->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onError); });
    _ok = new QuilTextButton(QStringLiteral("OK"), this);
    _ok->setObjectName(QStringLiteral("errorToastOk"));
    _ok->setForeground([](const QuilTheme& t) { return t.colors.onError; });
    connect(_ok, &QAbstractButton::clicked, this, &DashboardErrorToasts::dismiss);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(T::spaceL, T::spaceS, T::spaceS, T::spaceS);
    layout->setSpacing(0);
    layout->addWidget(_icon, 0, Qt::AlignVCenter);
    layout->addSpacing(T::spaceM);
    layout->addWidget(_text, 1);
    layout->addSpacing(T::spaceS);
    layout->addWidget(_ok, 0, Qt::AlignVCenter);
    window->installEventFilter(this);
    hide();
}

void DashboardErrorToasts::post(const QString& message)
{
    _queue.enqueue(message);
    if (isHidden())
        _showNext();
}

QString DashboardErrorToasts::shownMessage() const
{
    return isVisible() ? _text->text() : QString();
}

void DashboardErrorToasts::dismiss()
{
    hide();
    _showNext();
}

void DashboardErrorToasts::_showNext()
{
    if (_queue.isEmpty())
        return;
    const QString message = _queue.dequeue();
    _text->setText(message);
    setAccessibleName(message);
    _icon->setColor(quilTheme(this).colors.onError);
    _place();
    show();
    raise();
    // Screen readers hear the message as it appears.
    QAccessibleEvent alert(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

void DashboardErrorToasts::_place()
{
    QWidget* window = parentWidget();
    const int width = std::max(0, window->width() - 2 * QuilUiTokens::spaceL);
    const int height = layout()->totalHeightForWidth(width);
    // Lower edge 100 below the window's top; a window too low for that shows the toast from
    // its top edge instead.
    const int top = std::max(0, bottomFromTop - height);
    setGeometry(QuilUiTokens::spaceL, top, width, height);
}

bool DashboardErrorToasts::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QWidget::eventFilter(watched, event);
}

void DashboardErrorToasts::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(theme.colors.error);
    painter.drawRoundedRect(rect(), theme.tokens.cornerRadius, theme.tokens.cornerRadius);
}
