#include "quil_label.h"

#include "core/ui/theme/quil_theme.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QtMath>

#include <algorithm>
#include <cmath>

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

namespace {

constexpr Qt::TextInteractionFlags kSelecting =
    Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;

} // namespace

bool QuilLabel::_keepsLayout() const
{
    return wordWrap() && textFormat() == Qt::PlainText && indent() <= 0 && frameWidth() == 0 && !buddy()
           && !text().isEmpty();
}

QSizeF QuilLabel::_breakLines(int width) const
{
    // As QPainter::drawText and QFontMetrics::boundingRect do: lines apart by the font's
    // leading, each on a whole pixel.
    const qreal leading = QFontMetricsF(_layoutFont).leading();
    qreal height = -leading;
    qreal widest = 0;
    _layout.beginLayout();
    for (;;) {
        QTextLine line = _layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        height = std::ceil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.ascent() + line.descent();
        widest = std::max(widest, line.naturalTextWidth());
    }
    _layout.endLayout();
    _linesWidth = width;
    _linesBox = QSizeF(widest, std::max<qreal>(height, 0));
    return _linesBox;
}

void QuilLabel::_syncLayout() const
{
    const QString current = text();
    if (current == _layoutText && font() == _layoutFont)
        return;
    _layoutText = current;
    _layoutFont = font();
    QString shown = current;
    for (QChar& c : shown) {
        if (c == QLatin1Char('\n'))
            c = QChar::LineSeparator;
        else if (c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    _layout.setText(shown);
    _layout.setFont(_layoutFont);
    _layout.setTextOption(option);
    _layout.setCacheEnabled(true);
    _linesWidth = -1;
    _measured.fill({});
}

QSize QuilLabel::_textSize(int width) const
{
    _syncLayout();
    for (const MeasuredText& known : _measured) {
        if (known.width == width)
            return known.size;
    }
    const QSizeF box = width == _linesWidth ? _linesBox : _breakLines(width);
    const QSize size(qCeil(box.width()), qCeil(box.height()));
    _measured[_nextMeasured] = {width, size};
    _nextMeasured = (_nextMeasured + 1) % int(_measured.size());
    return size;
}

QSize QuilLabel::_sizeForWidth(int width) const
{
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize around(margins.left() + margins.right() + 2 * margin(),
                       margins.top() + margins.bottom() + 2 * margin());
    // Without a width: the text at most 80 average characters wide, narrower for a short text.
    const bool tryWidth = width < 0;
    if (tryWidth)
        width = std::min(fontMetrics().averageCharWidth() * 80, maximumWidth());
    width -= around.width();
    QSize box = _textSize(std::max(0, width));
    const int lineSpacing = fontMetrics().lineSpacing();
    if (tryWidth && box.height() < 4 * lineSpacing && box.width() > width / 2)
        box = _textSize(std::max(0, width / 2));
    if (tryWidth && box.height() < 2 * lineSpacing && box.width() > width / 4)
        box = _textSize(std::max(0, width / 4));
    return (box + around).expandedTo(minimumSize());
}

QSize QuilLabel::sizeHint() const
{
    if (!_keepsLayout())
        return QLabel::sizeHint();
    return _sizeForWidth(-1);
}

QSize QuilLabel::minimumSizeHint() const
{
    if (!_keepsLayout())
        return QLabel::minimumSizeHint();
    // The widest word, one line high (or the hint's height when that is less).
    return {_sizeForWidth(0).width(), std::min(_sizeForWidth(QWIDGETSIZE_MAX).height(), _sizeForWidth(-1).height())};
}

int QuilLabel::heightForWidth(int width) const
{
    if (!_keepsLayout())
        return QLabel::heightForWidth(width);
    return _sizeForWidth(width).height();
}

void QuilLabel::paintEvent(QPaintEvent* event)
{
    if (!_keepsLayout() || (textInteractionFlags() & kSelecting)) {
        QLabel::paintEvent(event);
        return;
    }
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    _syncLayout();
    if (area.width() != _linesWidth)
        _breakLines(area.width());
    // Like QPainter::drawText: the lines up to the first that reaches the bottom, aligned as a
    // block.
    int shown = 0;
    QSizeF box;
    while (shown < _layout.lineCount()) {
        const QTextLine line = _layout.lineAt(shown++);
        box = QSizeF(std::max(box.width(), line.naturalTextWidth()), line.y() + line.ascent() + line.descent());
        if (box.height() >= area.height())
            break;
    }
    const Qt::Alignment align =
        QStyle::visualAlignment(text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());
    qreal top = area.top();
    if (align & Qt::AlignBottom)
        top += area.height() - box.height();
    else if (align & Qt::AlignVCenter)
        top += (area.height() - box.height()) / 2;

    QPainter painter(this);
    const QPalette::ColorGroup group = isEnabled() ? palette().currentColorGroup() : QPalette::Disabled;
    painter.setPen(QPen(palette().brush(group, foregroundRole()), 0));
    if (box.width() > area.width() || box.height() > area.height())
        painter.setClipRect(area);
    for (int i = 0; i < shown; ++i) {
        const QTextLine line = _layout.lineAt(i);
        qreal left = area.left();
        if (align & Qt::AlignRight)
            left += area.width() - line.horizontalAdvance();
        else if (align & Qt::AlignHCenter)
            left += (area.width() - line.horizontalAdvance()) / 2;
        line.draw(&painter, QPointF(left, top));
    }
}
