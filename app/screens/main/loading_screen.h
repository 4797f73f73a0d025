#pragma once

#include <QWidget>

// Shown from the moment the window opens until the first screen is chosen: the logo and the
// busy indicator, centred.
class LoadingScreen : public QWidget {
    Q_OBJECT
public:
    explicit LoadingScreen(QWidget* parent = nullptr);
};
