#include "quil_scroll_area.h"

#include <QVBoxLayout>

QuilScrollArea::QuilScrollArea(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void QuilScrollArea::setContent(QWidget* content)
{
    setWidget(content);
    content->setAutoFillBackground(false);
}

QuilScrollArea* QuilScrollArea::fillPage(QWidget* page, QWidget* content)
{
    auto* scroll = new QuilScrollArea(page);
    scroll->setContent(content);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    return scroll;
}
