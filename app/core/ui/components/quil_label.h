#pragma once

#include "core/ui/theme/quil_typography.h"

#include <QLabel>
#include <QTextLayout>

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

    // Word-wrapped plain text is shaped once per text and font and kept: a layout asks a label
    // for its sizes several times whenever anything on its screen changes (and QLabel shapes
    // the text again for each answer and for the paint), which is what such a pass spends
    // most on. The sizes are QLabel's own; a label whose text can be selected paints as QLabel.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _apply();
    bool _keepsLayout() const;
    void _syncLayout() const;
    // The text's bounding size with lines at most `width` wide, without margins.
    QSize _textSize(int width) const;
    QSize _sizeForWidth(int width) const;
    // Breaks the kept text into lines of `width`; returns the height and widest line.
    QSizeF _breakLines(int width) const;

    StyleOf _styleOf;
    bool _applying = false;

    struct MeasuredText {
        int width = -1;
        QSize size;
    };
    mutable QTextLayout _layout;
    mutable QString _layoutText;
    mutable QFont _layoutFont;
    mutable int _linesWidth = -1;
    mutable QSizeF _linesBox;
    mutable std::array<MeasuredText, 6> _measured{};
    mutable int _nextMeasured = 0;
};
