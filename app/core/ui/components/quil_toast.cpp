#include "quil_toast.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_label.h"
#include "quil_painting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace {
constexpr int kMaxWidth = 520;
constexpr int kBottomGap = 24;
} // namespace

QuilToast::QuilToast(QWidget* page, std::shared_ptr<Timers> timers) : QWidget(page), _timers(std::move(timers))
{
    setObjectName(QStringLiteral("toast"));
    setAttribute(Qt::WA_TranslucentBackground);
    const QuilTheme& theme = quilTheme(page);
    _label = new QuilLabel(QString(), this);
    _label->setObjectName(QStringLiteral("toastText"));
    _label->setWordWrap(true);
    _label->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withColor(t.colors.onSurface); });
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(theme.tokens.spaceL, theme.tokens.spaceM, theme.tokens.spaceL, theme.tokens.spaceM);
    layout->addWidget(_label);
    page->installEventFilter(this);
    hide();
}

QString QuilToast::message() const
{
    return _label->text();
}

void QuilToast::showMessage(const QString& message, int durationMs)
{
    _label->setText(message);
    setAccessibleName(message);
    _place();
    show();
    raise();
    _hideTimer = _timers->oneShot(std::chrono::milliseconds(durationMs), [this] { hide(); });
    _hideTimer->start();
}

void QuilToast::_place()
{
    QWidget* page = parentWidget();
    const int width = std::min(kMaxWidth, page->width() - 2 * kBottomGap);
    const int height = layout()->totalHeightForWidth(width);
    setGeometry((page->width() - width) / 2, page->height() - height - kBottomGap, width, height);
}

bool QuilToast::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible())
        _place();
    return QWidget::eventFilter(watched, event);
}

void QuilToast::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    paintQuilFloatingPanel(painter, rect(), theme.colors.surfaceContainerLow, theme);
}
