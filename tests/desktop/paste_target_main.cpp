// A text field in a process of its own, standing for the application the user dictates into.
// It prints "ready" once its window is shown, and then every change of its text as
// "<monotonic ms> <text>" on one line.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <chrono>
#include <cstdio>

namespace {

// Milliseconds of the system's monotonic clock, the same in every process.
long long monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Paste target"));
    field.resize(900, 60);
    QObject::connect(&field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("%lld %s\n", static_cast<long long>(monotonicMs()), qPrintable(text));
        std::fflush(stdout);
    });
    field.show();
    field.setFocus();
    // Shown; the test gives it the keyboard (there may be no window manager to do it).
    QTimer::singleShot(0, [] {
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
