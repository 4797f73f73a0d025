#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

// An on/off switch: a rounded track (primary when on) with a thumb that slides over 150 ms.
// Clicking (or Space on the focused switch) reports the new state through toggled(); the state
// shown is the owner's (setChecked). Assistive technology sees a checkable button.
class QuilSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit QuilSwitch(bool on = false, QWidget* parent = nullptr);

    // Shows a state without reporting it.
    void setOn(bool on);

    QSize sizeHint() const override { return {44, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void switched(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QVariantAnimation _slide;
    qreal _position = 0;
    bool _hovered = false;
};
