#include "global_shortcut_display.h"

#include "core/ui/theme/quil_theme.h"
#include "hotkey_utils.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr int kPill = 24;
constexpr int kGap = 4;
constexpr int kKeycapPadding = 8;

QString spokenModifier(ModifierKey modifier)
{
    switch (modifier) {
    case ModifierKey::control: return QStringLiteral("Control");
    case ModifierKey::shift: return QStringLiteral("Shift");
    case ModifierKey::alt: return QStringLiteral("Alt");
    case ModifierKey::meta: return QStringLiteral("Super");
    case ModifierKey::fn: return QStringLiteral("Fn");
    case ModifierKey::capsLock: return QStringLiteral("Caps Lock");
    }
    return {};
}

} // namespace

GlobalShortcutDisplay::GlobalShortcutDisplay(const HotkeyCombination& shortcut, QWidget* parent)
    : QWidget(parent), _shortcut(normalizeHotKey(shortcut))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(spokenText(_shortcut));
}

void GlobalShortcutDisplay::setShortcut(const HotkeyCombination& shortcut)
{
    _shortcut = normalizeHotKey(shortcut);
    setAccessibleName(spokenText(_shortcut));
    updateGeometry();
    update();
}

QString GlobalShortcutDisplay::spokenText(const HotkeyCombination& shortcut)
{
    QStringList parts;
    for (ModifierKey modifier : normalizeHotKey(shortcut).modifiers.value_or(QList<ModifierKey>{}))
        parts << spokenModifier(modifier);
    parts << hotKeyKeyLabel(shortcut.key);
    return parts.join(QLatin1Char('+'));
}

QSize GlobalShortcutDisplay::sizeHint() const
{
    const QuilTheme& theme = quilTheme(this);
    const int modifiers = int(hotKeyModifierLabels(_shortcut).size());
    const QFontMetricsF metrics(theme.text.labelLarge.font);
    const int keycap = int(std::ceil(metrics.horizontalAdvance(hotKeyKeyLabel(_shortcut.key)))) + 2 * kKeycapPadding;
    return QSize(modifiers * (kPill + kGap) + std::max(keycap, kPill), kPill + 4);
}

void GlobalShortcutDisplay::paintEvent(QPaintEvent*)
{
    const QuilTheme& theme = quilTheme(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal top = (height() - kPill) / 2.0;
    qreal x = 0;
    painter.setFont(theme.text.labelMedium.font);
    for (const QString& label : hotKeyModifierLabels(_shortcut)) {
        const QRectF pill(x + 0.5, top + 0.5, kPill - 1, kPill - 1);
        painter.setBrush(theme.colors.surface);
        painter.setPen(QPen(theme.colors.outline, 1));
        painter.drawEllipse(pill);
        painter.setPen(theme.colors.onSurface);
        painter.drawText(pill, Qt::AlignCenter, label);
        x += kPill + kGap;
    }
    const QString key = hotKeyKeyLabel(_shortcut.key);
    painter.setFont(theme.text.labelLarge.font);
    const qreal width =
        std::max<qreal>(QFontMetricsF(theme.text.labelLarge.font).horizontalAdvance(key) + 2 * kKeycapPadding, kPill);
    const QRectF keycap(x + 0.5, top + 0.5, width - 1, kPill - 1);
    painter.setBrush(theme.colors.surface);
    painter.setPen(QPen(theme.colors.outline, 1));
    painter.drawRoundedRect(keycap, 6, 6);
    painter.setPen(theme.colors.onSurface);
    painter.drawText(keycap, Qt::AlignCenter, key);
}
