#include "quil_label.h"

#include "core/ui/theme/quil_theme.h"

#include <QEvent>

QuilLabel::QuilLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

void QuilLabel::setTextStyle(StyleOf style)
{
    _styleOf = std::move(style);
    _apply();
}

void QuilLabel::_apply()
{
    if (!_styleOf || _applying)
        return;
    _applying = true;
    const QuilTextStyle style = _styleOf(quilTheme(this));
    setFont(style.font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, style.color);
    palette.setColor(QPalette::Text, style.color);
    setPalette(palette);
    _applying = false;
}

void QuilLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        _apply();
    QLabel::changeEvent(event);
}

int QuilLabel::heightForWidth(int width) const
{
    if (!wordWrap() || textFormat() != Qt::PlainText)
        return QLabel::heightForWidth(width);
    if (_measuredText != text() || _measuredFont != font() || _measuredMargins != contentsMargins()) {
        _measuredText = text();
        _measuredFont = font();
        _measuredMargins = contentsMargins();
        _heights.fill({});
    }
    for (const _HeightForWidth& known : _heights) {
        if (known.width == width)
            return known.height;
    }
    const int height = QLabel::heightForWidth(width);
    _heights[_nextHeight] = {width, height};
    _nextHeight = (_nextHeight + 1) % int(_heights.size());
    return height;
}
