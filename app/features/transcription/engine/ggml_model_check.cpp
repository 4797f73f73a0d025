#include "ggml_model_check.h"

#include <QFile>

#include <ggml.h>

#include <array>

namespace {

constexpr quint32 kGgmlMagic = 0x67676d6c;
constexpr qint64 kMaxDimension = qint64(1) << 32;

class FileWalker {
public:
    explicit FileWalker(QFile& file) : _file(file), _size(file.size()) {}

    bool readInt(qint32& value)
    {
        return _file.read(reinterpret_cast<char*>(&value), sizeof value) == sizeof value;
    }

    // Skips bytes that must be present in the file.
    bool skip(qint64 bytes)
    {
        if (bytes < 0 || _file.pos() + bytes > _size)
            return false;
        return _file.seek(_file.pos() + bytes);
    }

    bool atEnd() const { return _file.pos() >= _size; }

private:
    QFile& _file;
    qint64 _size;
};

} // namespace

std::optional<QString> checkGgmlWhisperModel(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
    FileWalker walker(file);

    qint32 magic = 0;
    if (!walker.readInt(magic) || quint32(magic) != kGgmlMagic)
        return QStringLiteral("the file is not a whisper.cpp model (wrong magic)");

    std::array<qint32, 11> hparams{};
    for (qint32& value : hparams) {
        if (!walker.readInt(value))
            return QStringLiteral("the file is cut short in its header");
    }
    const auto [nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead,
                nTextLayer, nMels, ftype] = hparams;
    auto inRange = [](qint32 value, qint32 low, qint32 high) { return value >= low && value <= high; };
    if (!inRange(nVocab, 1, 1 << 20) || !inRange(nAudioCtx, 1, 1 << 16) || !inRange(nAudioState, 1, 1 << 16)
        || !inRange(nAudioHead, 1, 1024) || !inRange(nAudioLayer, 1, 1024) || !inRange(nTextCtx, 1, 1 << 16)
        || !inRange(nTextState, 1, 1 << 16) || !inRange(nTextHead, 1, 1024) || !inRange(nTextLayer, 1, 1024)
        || !inRange(nMels, 1, 1024) || ftype < 0)
        return QStringLiteral("the file's header holds impossible sizes");

    qint32 nMel = 0, nFft = 0;
    if (!walker.readInt(nMel) || !walker.readInt(nFft) || !inRange(nMel, 1, 1024) || !inRange(nFft, 1, 1 << 16)
        || !walker.skip(qint64(nMel) * nFft * 4))
        return QStringLiteral("the file is cut short in its mel filters");

    qint32 nTokens = 0;
    if (!walker.readInt(nTokens) || !inRange(nTokens, 0, 1 << 20))
        return QStringLiteral("the file's vocabulary is damaged");
    for (qint32 i = 0; i < nTokens; ++i) {
        qint32 length = 0;
        if (!walker.readInt(length) || !inRange(length, 0, 1 << 16) || !walker.skip(length))
            return QStringLiteral("the file is cut short in its vocabulary");
    }

    int tensors = 0;
    while (!walker.atEnd()) {
        qint32 nDims = 0, nameLength = 0, type = 0;
        if (!walker.readInt(nDims) || !walker.readInt(nameLength) || !walker.readInt(type))
            return QStringLiteral("the file is cut short in tensor %1").arg(tensors + 1);
        if (!inRange(nDims, 1, 4) || !inRange(nameLength, 1, 4096) || type < 0 || type >= GGML_TYPE_COUNT
            || ggml_type_size(ggml_type(type)) == 0 || ggml_blck_size(ggml_type(type)) <= 0)
            return QStringLiteral("tensor %1 has a damaged header").arg(tensors + 1);
        qint64 rows = 1;
        qint32 firstDimension = 0;
        for (qint32 d = 0; d < nDims; ++d) {
            qint32 extent = 0;
            if (!walker.readInt(extent) || extent < 1 || extent > kMaxDimension)
                return QStringLiteral("tensor %1 has a damaged shape").arg(tensors + 1);
            if (d == 0)
                firstDimension = extent;
            else
                rows *= extent;
            if (rows > (qint64(1) << 40))
                return QStringLiteral("tensor %1 has a damaged shape").arg(tensors + 1);
        }
        if (firstDimension % ggml_blck_size(ggml_type(type)) != 0)
            return QStringLiteral("tensor %1 has a damaged shape").arg(tensors + 1);
        const qint64 bytes = qint64(ggml_row_size(ggml_type(type), firstDimension)) * rows;
        if (!walker.skip(nameLength) || !walker.skip(bytes))
            return QStringLiteral("the file is cut short in tensor %1").arg(tensors + 1);
        ++tensors;
    }
    if (tensors == 0)
        return QStringLiteral("the file holds no tensors");
    return std::nullopt;
}
