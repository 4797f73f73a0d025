/*
 * Gives exceptions their text form and stack trace, and describes caught errors. Construction
 * stores only raw frame addresses; symbolise looks up their names when the trace is asked for.
 */
#include "app_exceptions.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

constexpr int kMaxFrames = 48;

QVector<void*> captureFrames(int skip)
{
    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    QVector<void*> result;
    // Index 0 is normally this function itself. The limit applies before skipping, so skipping 2
    // leaves at most 46 frames.
    for (int i = skip; i < count; ++i)
        result.append(frames[i]);
    return result;
}

QString symbolise(const QVector<void*>& frames)
{
    if (frames.isEmpty())
        return QStringLiteral("(no stack trace)");
    // The strings lie in the same block as the pointer array, so a single free releases them all.
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames.constData(), int(frames.size())),
                                                         &std::free);
    if (!symbols)
        return QStringLiteral("(no stack trace)");
    QStringList lines;
    for (int i = 0; i < frames.size(); ++i)
        lines.append(QStringLiteral("#%1 %2").arg(i).arg(QString::fromLocal8Bit(symbols.get()[i])));
    return lines.join(QLatin1Char('\n'));
}

QString demangledTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     &std::free);
    return status == 0 && name ? QString::fromLatin1(name.get()) : QString::fromLatin1(type.name());
}

} // namespace

// _what is built from _kind and _message, so it must stay declared after them.
AppException::AppException(QString kind, QString message)
    : _kind(std::move(kind)), _message(std::move(message)), _what(toString().toUtf8()), _frames(captureFrames(2))
{
}

QString AppException::stackTrace() const
{
    return symbolise(_frames);
}

ErrorReport describeError(std::exception_ptr error)
{
    if (!error)
        return {QStringLiteral("Unknown error"), QString()};
    try {
        std::rethrow_exception(error);
    } catch (const AppException& e) {
        // Must come before std::exception, its base class, or the trace would be lost.
        return {e.toString(), e.stackTrace()};
    } catch (const std::exception& e) {
        return {demangledTypeName(typeid(e)) + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                QStringLiteral("(no stack trace)")};
    } catch (...) {
        return {QStringLiteral("Unknown error"), QStringLiteral("(no stack trace)")};
    }
}

QString currentStackTrace(int skipFrames)
{
    // The extra 1 accounts for captureFrames' own frame.
    return symbolise(captureFrames(skipFrames + 1));
}
