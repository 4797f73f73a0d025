#include "quil_settings_row.h"

#include "core/ui/theme/quil_theme.h"
#include "quil_card.h"
#include "quil_label.h"
#include "quil_painting.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

QuilSettingsRow::QuilSettingsRow(const QString& title, const QString& subtitle, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _title(new QuilLabel(title, this)), _subtitle(new QuilLabel(subtitle, this)), _trailing(trailing)
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    _title->setObjectName(QStringLiteral("rowTitle"));
    _subtitle->setObjectName(QStringLiteral("rowSubtitle"));
    _title->setWordWrap(true);
    _subtitle->setWordWrap(true);
    _subtitle->setVisible(!subtitle.isEmpty());

    _texts = new QVBoxLayout();
    _texts->setContentsMargins(0, 0, 0, 0);
    _texts->setSpacing(QuilUiTokens::spaceXs);
    _texts->addWidget(_title);
    _texts->addWidget(_subtitle);

    _layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    _layout->setContentsMargins(QuilUiTokens::spaceL, QuilUiTokens::spaceM, QuilUiTokens::spaceL, QuilUiTokens::spaceM);
    _layout->setSpacing(QuilUiTokens::spaceM);
    _layout->addLayout(_texts, 1);
    if (_trailing) {
        _trailing->setParent(this);
        _layout->addWidget(_trailing, 0);
    }
    _title->setTextStyle([](const QuilTheme& t) { return t.text.bodyMedium.withWeight(600); });
    _subtitle->setTextStyle(
        [](const QuilTheme& t) { return t.text.bodySmall.withColor(t.colors.onSurfaceVariant).withLineHeight(1.28); });
    _arrange(width());
}

void QuilSettingsRow::setTitle(const QString& title)
{
    _title->setText(title);
}

void QuilSettingsRow::setSubtitle(const QString& subtitle)
{
    if (subtitle == _subtitle->text())
        return;
    _subtitle->setText(subtitle);
    _subtitle->setVisible(!subtitle.isEmpty() && !_subtitleView);
    _arrange(width());
}

void QuilSettingsRow::setSubtitleView(QWidget* view)
{
    if (_subtitleView)
        _subtitleView->deleteLater();
    _subtitleView = view;
    if (view) {
        view->setParent(this);
        _texts->addWidget(view);
        _subtitle->hide();
    }
    _arrange(width());
}

void QuilSettingsRow::setTappable(bool tappable)
{
    _tappable = tappable;
    setFocusPolicy(tappable ? Qt::StrongFocus : Qt::NoFocus);
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void QuilSettingsRow::_arrange(int width)
{
    // Each layout setter lays the whole screen out again, even with the value it has: only a
    // change is set.
    _wide = width >= kWideFrom || width <= 0;
    _layout->setDirection(_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    const int spacing = _wide ? QuilUiTokens::spaceM : QuilUiTokens::spaceS;
    if (_layout->spacing() != spacing)
        _layout->setSpacing(spacing);
    if (_trailing) {
        const bool subtitleText = _subtitle->isVisible() || !_subtitle->text().isEmpty();
        Qt::Alignment alignment = Qt::AlignLeft;
        if (_wide)
            alignment = Qt::AlignRight | (subtitleText ? Qt::AlignTop : Qt::AlignVCenter);
        const int index = _layout->indexOf(_trailing);
        if (index < 0 || _layout->itemAt(index)->alignment() != alignment)
            _layout->setAlignment(_trailing, alignment);
    }
}

int QuilSettingsRow::heightForWidth(int width) const
{
    const bool wide = width >= kWideFrom;
    const QMargins m = _layout->contentsMargins();
    const int inner = width - m.left() - m.right();
    const int trailingWidth = _trailing && wide ? _trailing->sizeHint().width() + QuilUiTokens::spaceM : 0;
    const int textWidth = std::max(1, inner - trailingWidth);
    int texts = _title->heightForWidth(textWidth);
    if (_subtitleView)
        texts += QuilUiTokens::spaceXs
                 + (_subtitleView->hasHeightForWidth() ? _subtitleView->heightForWidth(textWidth)
                                                       : _subtitleView->sizeHint().height());
    else if (!_subtitle->text().isEmpty())
        texts += QuilUiTokens::spaceXs + _subtitle->heightForWidth(textWidth);
    int height = texts;
    if (_trailing) {
        const int control = _trailing->sizeHint().height();
        height = wide ? std::max(texts, control) : texts + QuilUiTokens::spaceS + control;
    }
    return height + m.top() + m.bottom();
}

void QuilSettingsRow::resizeEvent(QResizeEvent* event)
{
    const bool wasWide = _wide;
    _arrange(width());
    if (wasWide != _wide)
        updateGeometry();
    QWidget::resizeEvent(event);
}

void QuilSettingsRow::paintEvent(QPaintEvent*)
{
    if (!_tappable)
        return;
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (_hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(atOpacity(theme.colors.surfaceContainerHigh, 0.35));
        painter.drawRoundedRect(rect(), theme.tokens.cornerRadius, theme.tokens.cornerRadius);
    }
    if (hasFocus())
        paintQuilFocusRing(painter, rect(), theme.tokens.cornerRadius, theme);
}

void QuilSettingsRow::mouseReleaseEvent(QMouseEvent* event)
{
    if (_tappable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
    QWidget::mouseReleaseEvent(event);
}

void QuilSettingsRow::keyPressEvent(QKeyEvent* event)
{
    if (_tappable
        && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        Q_EMIT tapped();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QuilSettingsRow::enterEvent(QEnterEvent* event)
{
    _hovered = true;
    update();
    QWidget::enterEvent(event);
}

void QuilSettingsRow::leaveEvent(QEvent* event)
{
    _hovered = false;
    update();
    QWidget::leaveEvent(event);
}

QuilDivider::QuilDivider(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void QuilDivider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), quilTheme(this).colors.outlineVariant);
}

QuilSettingsSection::QuilSettingsSection(const QString& title, QList<QWidget*> rows, QWidget* trailing, QWidget* parent)
    : QWidget(parent), _heading(new QuilLabel(title.toUpper())), _trailing(trailing)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new QuilGradientCard(this);
    _card = card;
    outer->addWidget(card);
    auto* column = qobject_cast<QVBoxLayout*>(card->layout());

    auto* heading = new QWidget(card);
    _headingLayout = new QBoxLayout(QBoxLayout::LeftToRight, heading);
    _headingLayout->setContentsMargins(QuilUiTokens::spaceL, QuilUiTokens::spaceL, QuilUiTokens::spaceL,
                                       QuilUiTokens::spaceS);
    _headingLayout->setSpacing(QuilUiTokens::spaceS);
    _heading->setParent(heading);
    _heading->setObjectName(QStringLiteral("sectionHeading"));
    _headingLayout->addWidget(_heading, 1);
    if (_trailing) {
        _trailing->setParent(heading);
        _headingLayout->addWidget(_trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    column->addWidget(heading);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* divider = new QuilDivider(card);
        divider->setVisible(i > 0);
        column->addWidget(divider);
        _dividers.append(divider);
        rows[i]->setParent(card);
        column->addWidget(rows[i]);
    }
    _rows = rows;
    _heading->setTextStyle([](const QuilTheme& t) {
        return t.text.labelSmall.withWeight(600).withLetterSpacing(0.8).withColor(t.colors.onSurfaceVariant);
    });
}

void QuilSettingsSection::setRowVisible(QWidget* row, bool visible)
{
    if (!_rows.contains(row) || row->isVisibleTo(this) == visible)
        return;
    row->setVisible(visible);
    // A divider stands between two shown rows.
    bool before = false;
    for (qsizetype i = 0; i < _rows.size(); ++i) {
        const bool shown = _rows[i]->isVisibleTo(this);
        _dividers[i]->setVisible(shown && before);
        before = before || shown;
    }
}

int QuilSettingsSection::heightForWidth(int width) const
{
    // Rows of plain views (no height for a width) take their hinted height.
    const int height = layout()->totalHeightForWidth(width);
    return height >= 0 ? height : layout()->totalSizeHint().height();
}

void QuilSettingsSection::resizeEvent(QResizeEvent* event)
{
    const bool wide = width() >= QuilSettingsRow::kWideFrom;
    _headingLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (_trailing)
        _headingLayout->setAlignment(_trailing, wide ? (Qt::AlignRight | Qt::AlignVCenter) : Qt::AlignLeft);
    QWidget::resizeEvent(event);
}
