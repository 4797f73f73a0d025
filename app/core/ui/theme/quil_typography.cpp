#include "quil_typography.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QuilTextStyle style(int pixels, qreal lineHeight, int weight, qreal letterSpacing, const QColor& color)
{
    QFont font(quilFontFamily());
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    font.setHintingPreference(QFont::PreferNoHinting);
    return QuilTextStyle{font, color, lineHeight / pixels};
}

} // namespace

QuilTextStyle QuilTextStyle::withWeight(int weight) const
{
    QuilTextStyle copy = *this;
    copy.font.setWeight(QFont::Weight(weight));
    return copy;
}

QuilTextStyle QuilTextStyle::withSize(int pixels) const
{
    QuilTextStyle copy = *this;
    copy.font.setPixelSize(pixels);
    return copy;
}

QuilTextStyle QuilTextStyle::withLetterSpacing(qreal pixels) const
{
    QuilTextStyle copy = *this;
    copy.font.setLetterSpacing(QFont::AbsoluteSpacing, pixels);
    return copy;
}

QuilTextStyle QuilTextStyle::withColor(const QColor& color) const
{
    QuilTextStyle copy = *this;
    copy.color = color;
    return copy;
}

QuilTextStyle QuilTextStyle::withLineHeight(qreal factor) const
{
    QuilTextStyle copy = *this;
    copy.lineHeight = factor;
    return copy;
}

QuilTypography QuilTypography::build(const QColor& onSurface)
{
    QuilTypography t;
    const QColor& c = onSurface;
    t.displayLarge = style(57, 64, 400, -0.25, c);
    t.displayMedium = style(45, 52, 400, 0, c);
    t.displaySmall = style(36, 44, 400, 0, c);
    t.headlineLarge = style(32, 40, 400, 0, c);
    t.headlineMedium = style(28, 36, 400, 0, c);
    t.headlineSmall = style(24, 32, 800, -0.2, c);
    t.titleLarge = style(22, 28, 400, 0, c);
    t.titleMedium = style(16, 24, 700, -0.1, c);
    t.titleSmall = style(14, 20, 500, 0.1, c);
    t.labelLarge = style(14, 20, 700, 0.1, c);
    t.labelMedium = style(12, 16, 600, 0.1, c);
    t.labelSmall = style(11, 16, 500, 0.5, c);
    t.bodyLarge = style(16, 24, 400, 0.5, c);
    t.bodyMedium = style(14, 20, 400, 0.25, c);
    t.bodySmall = style(12, 16, 400, 0.4, c);
    return t;
}

bool quilHasInter()
{
    static const bool has = QFontDatabase::families().contains(QStringLiteral("Inter"));
    return has;
}

QString quilFontFamily()
{
    static const QString family =
        quilHasInter() ? QStringLiteral("Inter") : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    return family;
}
