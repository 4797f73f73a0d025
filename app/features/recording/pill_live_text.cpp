/*
 * Shows the tail of a growing text in at most two lines. setText cuts the text once and keeps the
 * cut form; measuring, painting and the accessible name all read that stored string, so they
 * agree. Lines are broken in one place, _layoutLines: the size hint passes the width it is about
 * to ask for, while painting and lines() pass the widget's real width. The text last painted is
 * remembered, so that a repeated paint of it is not logged again.
 */
#include "pill_live_text.h"

#include "core/ui/components/quil_cross_fade.h"
#include "core/ui/theme/quil_theme.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLoggingCategory>
#include <QPainter>
#include <QTextLayout>

#include <chrono>

namespace {
constexpr int kMaxLines = 2;
constexpr int kFadeMs = 150;
Q_LOGGING_CATEGORY(lcPillWords, "ondrelis.pill.words", QtWarningMsg)

long long monotonicMs()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}
} // namespace

PillLiveText::PillLiveText(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pillLiveText"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString PillLiveText::shownText(const QString& text)
{
    // Exactly 100 characters come back unchanged; 130 become the "…" and the last 100, so the
    // result can be 101 long.
    if (text.size() <= maxCharacters)
        return text;
    return QStringLiteral("…") + text.right(maxCharacters);
}

void PillLiveText::setText(const QString& text)
{
    const QString shown = shownText(text);
    // The words log tells how many words the live text holds, never which.
    _wordCount = int(text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size());
    // A longer text can end in the same 100 characters, so the word count above is renewed before
    // this early return.
    if (shown == _shown)
        return;
    // Begun while _shown still holds the old text. A text that appears from nothing or vanishes
    // does not fade.
    if (!_shown.isEmpty() && !shown.isEmpty())
        QuilCrossFade::begin(this, kFadeMs);
    _shown = shown;
    if (!_shown.isEmpty())
        qCDebug(lcPillWords).noquote() << "Pill words received at" << monotonicMs() << "ms";
    setAccessibleName(_shown);
    updateGeometry();
    update();
}

QFont PillLiveText::_font() const
{
    QFont font = quilTheme(this).text.bodySmall.font;
    font.setItalic(true);
    return font;
}

QStringList PillLiveText::_layoutLines(int width) const
{
    QStringList lines;
    if (_shown.isEmpty() || width <= 0)
        return lines;
    const QFont font = _font();
    QTextLayout layout(_shown, font);
    layout.beginLayout();
    while (lines.size() < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width is what breaks the line, so textLength below is right only after this call.
        line.setLineWidth(width);
        if (lines.size() == kMaxLines - 1) {
            // The last line takes the rest, elided.
            const QString rest = _shown.mid(line.textStart());
            lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << _shown.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    return lines;
}

QStringList PillLiveText::lines() const
{
    return _layoutLines(width());
}

QSize PillLiveText::sizeHint() const
{
    if (_shown.isEmpty())
        return QSize(0, 0);
    const QFontMetricsF metrics(_font());
    const int natural = int(std::ceil(metrics.horizontalAdvance(_shown)));
    // One spare pixel keeps rounding from wrapping a text that fits: an advance of 200.3 gives
    // 201, then 202. An advance of 500 is held to 320 and wraps.
    const int width = std::min(maxWidth, natural + 1);
    return QSize(width, int(std::ceil(metrics.lineSpacing() * _layoutLines(width).size())));
}

QSize PillLiveText::minimumSizeHint() const
{
    // A width of 0 lets a layout squeeze the text sideways, but never below the height of its
    // lines.
    return QSize(0, sizeHint().height());
}

void PillLiveText::paintEvent(QPaintEvent*)
{
    if (_painted != _shown && !_shown.isEmpty())
        qCDebug(lcPillWords).noquote() << "Pill words at" << monotonicMs() << "ms:" << _wordCount << "words";
    _painted = _shown;
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setFont(_font());
    painter.setPen(atOpacity(theme.colors.onSurface, 0.7));
    const QFontMetricsF metrics(painter.font());
    // drawText places the baseline, so the first line starts one ascent below the top edge.
    qreal y = metrics.ascent();
    for (const QString& line : _layoutLines(width())) {
        painter.drawText(QPointF(0, y), line);
        y += metrics.lineSpacing();
    }
}

void PillLiveText::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        updateGeometry();
    QWidget::changeEvent(event);
}
