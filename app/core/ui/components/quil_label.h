#pragma once

#include "core/ui/theme/quil_typography.h"

#include <QLabel>

#include <array>
#include <functional>

struct QuilTheme;

// A label in one of the theme's text styles, chosen by a function of the theme so that it
// follows a change of theme by itself.
class QuilLabel : public QLabel {
    Q_OBJECT
public:
    using StyleOf = std::function<QuilTextStyle(const QuilTheme&)>;

    explicit QuilLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setTextStyle(StyleOf style);

    // Remembers the last few answers for the same text and font: a layout asks every label of
    // a screen again whenever anything in it changes, and laying text out is what such a pass
    // spends most on.
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;

private:
    void _apply();

    StyleOf _styleOf;
    bool _applying = false;

    struct _HeightForWidth {
        int width = -1;
        int height = 0;
    };
    mutable QString _measuredText;
    mutable QFont _measuredFont;
    mutable QMargins _measuredMargins;
    mutable std::array<_HeightForWidth, 4> _heights{};
    mutable int _nextHeight = 0;
};
