#pragma once

#include "quil_button_base.h"

#include <functional>

struct QuilTheme;

// A quiet button: its label (and optional icon) in the large label style, a faint highlight
// on hover, rounded by the theme's corner radius. Outlined, it sits on the surface-container-low
// colour inside a hairline outline-variant border.
class QuilTextButton : public QuilButtonBase {
    Q_OBJECT
public:
    using ColorOf = std::function<QColor(const QuilTheme&)>;

    explicit QuilTextButton(const QString& text = QString(), QWidget* parent = nullptr);

    // The label's colour (on-surface unless given).
    void setForeground(ColorOf color);
    void setOutlined(bool outlined);

protected:
    void paintFrame(QPainter& painter, qreal hover) override;
    QColor labelColor(qreal hover) const override;
    QuilTextStyle labelStyle() const override;

private:
    ColorOf _foreground;
    bool _outlined = false;
};
