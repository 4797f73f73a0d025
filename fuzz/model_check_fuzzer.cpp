// The speech model check on arbitrary bytes. The first byte picks the mode: the bytes as a model
// file, or a header whose mel filter values the harness fills in (zeros, as many as the filter
// sizes in the input ask for, within whisper's largest), so the fuzzer reaches the vocabulary and
// the tensors without spelling out tens of kilobytes of filters.
#include "features/transcription/engine/ggml_model_check.h"

#include <QBuffer>
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr qsizetype kHeaderBytes = 44; // eleven hyperparameters
constexpr qint64 kMaxFilterValues = 128 * 201;

QByteArray withFilters(const QByteArray& input)
{
    if (input.size() < kHeaderBytes + 8)
        return QByteArray("lmgg", 4) + input;
    qint32 mels = 0, bins = 0;
    std::memcpy(&mels, input.constData() + kHeaderBytes, sizeof mels);
    std::memcpy(&bins, input.constData() + kHeaderBytes + 4, sizeof bins);
    const qint64 values = mels > 0 && bins > 0 && qint64(mels) * bins <= kMaxFilterValues ? qint64(mels) * bins : 0;
    return QByteArray("lmgg", 4) + input.left(kHeaderBytes + 8) + QByteArray(values * 4, '\0')
           + input.mid(kHeaderBytes + 8);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QByteArray file = (data[0] & 1) ? withFilters(input) : input;
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    (void)checkGgmlWhisperModel(buffer);
    return 0;
}
