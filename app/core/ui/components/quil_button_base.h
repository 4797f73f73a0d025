#pragma once

#include "core/ui/theme/quil_icons.h"
#include "core/ui/theme/quil_typography.h"

#include <QAbstractButton>
#include <QMargins>
#include <QVariantAnimation>

#include <optional>

// What the app's buttons share: a label of an optional icon and a text (in capitals when asked),
// hover tracked with the pointer and eased over 300 ms, a hand pointer while enabled, a focus
// ring when focused from the keyboard, and Space or Enter to press.
class QuilButtonBase : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuilButtonBase(QWidget* parent = nullptr);

    void setIcon(std::optional<QuilIcon> icon);
    // The icon's size in pixels; by default a little larger than the label's letters.
    void setIconSize(int pixels);
    // The icon after the text instead of before it (a "Next" arrow).
    void setIconTrailing(bool trailing);
    void setUppercase(bool uppercase);
    void setPadding(QMargins padding);
    void setMinimumButtonSize(QSize size);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The label as drawn: the text, in capitals when asked.
    QString shownText() const;

protected:
    // The frame under the label, at a hover progress from 0 (not hovered) to 1.
    virtual void paintFrame(QPainter& painter, qreal hover) = 0;
    virtual QColor labelColor(qreal hover) const = 0;
    virtual QuilTextStyle labelStyle() const = 0;

    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

    qreal hoverProgress() const { return _hover; }

private:
    void _hoverTo(qreal target);

    std::optional<QuilIcon> _icon;
    int _iconSize = 0;
    bool _iconTrailing = false;
    bool _uppercase = false;
    QMargins _padding{24, 12, 24, 12};
    QSize _minimum{0, 44};
    qreal _hover = 0;
    bool _keyboardFocus = false;
    QVariantAnimation _hoverAnimation;
};
