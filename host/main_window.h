#pragma once

#include <QMainWindow>

// The one main window. It becomes the floating status pill while overlay mode is on; only the
// overlay channel switches that.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    bool isOverlayModeEnabled() const { return _isOverlayModeEnabled; }

private:
    bool _isOverlayModeEnabled = false;
};
