#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class QuilPrimaryButton;
class QuilTextButton;

// A small modal question: a title, a text and two buttons, the confirming one last. Answers yes
// (the confirming button), no (the other), or nothing when dismissed (Escape, the window's close
// button).
class QuilConfirmDialog : public QDialog {
    Q_OBJECT
public:
    QuilConfirmDialog(const QString& title, const QString& text, const QString& cancelLabel,
                      const QString& confirmLabel, QWidget* parent = nullptr);

    std::optional<bool> answer() const { return _answer; }
    QuilTextButton* cancelButton() const { return _cancel; }
    QuilPrimaryButton* confirmButton() const { return _confirm; }

    // Shows the dialog over the parent's window and waits for the answer.
    static QCoro::Task<std::optional<bool>> ask(QWidget* parent, QString title, QString text, QString cancelLabel,
                                                QString confirmLabel);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<bool> _answer;
    QuilTextButton* _cancel;
    QuilPrimaryButton* _confirm;
};
