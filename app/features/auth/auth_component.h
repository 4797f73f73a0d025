#pragma once

#include <QWidget>

#include <functional>

class QuilPageHeader;

// The frame of the account screens on the moving backdrop: a centred column at most 560 wide
// with the title and subtitle, a card holding the screen's body, and "Back" under it (always
// enabled).
class AuthComponent : public QWidget {
    Q_OBJECT
public:
    AuthComponent(const QString& title, const QString& subtitle, QWidget* body, std::function<void()> onBack,
                  QWidget* parent = nullptr);

    static constexpr int kMaxWidth = 560;
};
