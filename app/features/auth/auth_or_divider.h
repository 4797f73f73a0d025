#pragma once

#include <QWidget>

// A line, the word "or", and a line: between the Google button and the e-mail form.
class AuthOrDivider : public QWidget {
    Q_OBJECT
public:
    explicit AuthOrDivider(QWidget* parent = nullptr);
};
