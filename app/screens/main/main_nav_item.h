#pragma once

#include "core/ui/theme/quil_icons.h"

#include <QAbstractButton>
#include <QVariantAnimation>

// A sidebar entry: its icon (20) and label in a rounded tile; the selected one is bold, in the
// on-surface colour, on the surface-container-high background (faded in over 200 ms).
class MainNavItem : public QAbstractButton {
    Q_OBJECT
public:
    MainNavItem(QuilIcon icon, const QString& label, QWidget* parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return _selected; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QuilIcon _icon;
    bool _selected = false;
    bool _keyboardFocus = false;
    qreal _background = 0;
    QVariantAnimation _fade;
};
