#pragma once

#include <QList>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

class QAbstractButton;

struct QuilSegment {
    QString value;
    QString label;
    bool disabled = false;
};

// Equal-width segments (as wide as the longest label) in a rounded frame, with an indicator that
// slides to the selected one over 220 ms. Choosing another enabled segment (click, or Space on
// a focused one; arrow keys move the focus) reports its value; the selection changes when the
// owner sets it. Each segment is a button to assistive technology, checked when selected.
class QuilSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit QuilSegmentedControl(QList<QuilSegment> segments, const QString& selected = QString(),
                                  QWidget* parent = nullptr);

    void setSelected(const QString& value);
    void setSegmentDisabled(const QString& value, bool disabled);
    QString selected() const { return _selected; }
    // The index the indicator stands at (the first segment when no value matches).
    int indicatorIndex() const;
    int segmentWidth() const { return _segmentWidth; }
    QAbstractButton* segmentButton(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void valueChosen(const QString& value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _measure();
    void _place();
    void _sync();

    QList<QuilSegment> _segments;
    QList<QAbstractButton*> _buttons;
    QString _selected;
    int _segmentWidth = 0;
    int _segmentHeight = 0;
    qreal _indicatorX = 0;
    QVariantAnimation _slide;
};
