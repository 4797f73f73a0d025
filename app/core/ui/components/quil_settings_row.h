#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QuilLabel;
class QVBoxLayout;

// A settings row: a title, under it a subtitle (text or a view), and an optional control. From
// 520 wide the control sits right of the texts (centred beside a title alone, at the top beside
// a subtitle); narrower, it goes under them. A row that can be tapped highlights on hover and
// takes Enter and Space from the keyboard.
class QuilSettingsRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWideFrom = 520;

    QuilSettingsRow(const QString& title, const QString& subtitle = QString(), QWidget* trailing = nullptr,
                    QWidget* parent = nullptr);

    // A view in place of the subtitle text.
    void setSubtitleView(QWidget* view);
    void setSubtitle(const QString& subtitle);
    void setTitle(const QString& title);
    void setTappable(bool tappable);

    bool isWide() const { return _wide; }
    QWidget* trailing() const { return _trailing; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void _arrange(int width);

    QuilLabel* _title;
    QuilLabel* _subtitle;
    QPointer<QWidget> _subtitleView;
    QPointer<QWidget> _trailing;
    QBoxLayout* _layout;
    QVBoxLayout* _texts;
    bool _wide = true;
    bool _tappable = false;
    bool _hovered = false;
};

// A settings card: a heading in capitals (with an optional view beside it from 520 wide, under
// it when narrower), then the rows separated by hairline dividers.
class QuilSettingsSection : public QWidget {
    Q_OBJECT
public:
    QuilSettingsSection(const QString& title, QList<QWidget*> rows, QWidget* trailing = nullptr,
                        QWidget* parent = nullptr);
    // Shows or hides one of the rows, with the dividers between the rows left shown.
    void setRowVisible(QWidget* row, bool visible);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QuilLabel* _heading;
    QPointer<QWidget> _trailing;
    QList<QWidget*> _rows;
    QList<QWidget*> _dividers;
    QBoxLayout* _headingLayout;
    QWidget* _card;
};

// A hairline in the outline-variant colour.
class QuilDivider : public QWidget {
    Q_OBJECT
public:
    explicit QuilDivider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
