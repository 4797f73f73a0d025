#pragma once

#include <QScrollArea>

// A vertical scroll area without a frame that lets what lies behind it show through (a stock
// QScrollArea fills the widget it is given with the window colour).
class QuilScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit QuilScrollArea(QWidget* parent = nullptr);

    // The content, resized to the area's width.
    void setContent(QWidget* content);
    // A page whose whole area scrolls the content: the area fills the page, edge to edge.
    static QuilScrollArea* fillPage(QWidget* page, QWidget* content);
};
