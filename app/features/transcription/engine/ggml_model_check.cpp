/*
 * Checks that a file has the exact structure of a whisper.cpp model before the engine gets it. The
 * header is read first, because its sizes decide what the mel filters, the vocabulary and the
 * tensors must look like. From it a table of every expected tensor is built, and each tensor in
 * the file is looked up there, compared and ticked off. Walker carries the position through all
 * the steps, so they have to run in file order. The first problem ends the check and is returned
 * as text; none means the structure fits. Tensor data is skipped, so its values are not judged.
 */
#include "ggml_model_check.h"

#include <QFile>
#include <QHash>
#include <QIODevice>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr quint32 kGgmlMagic = 0x67676d6c;
// whisper's fixed sizes: 30 s of audio become 1500 encoder positions; the decoder sees up to
// 448 tokens; the spectrogram has 80 (128 for large-v3) bands over 201 frequency bins.
constexpr qint32 kAudioContext = 1500;
constexpr qint32 kTextContext = 448;
constexpr qint32 kFftBins = 201;
// The vocabularies whisper knows: English only, multilingual, and large-v3's.
constexpr std::array<qint32, 3> kVocabularies = {51864, 51865, 51866};
// Every whisper model's attention heads are 64 wide; a file with other heads makes the engine
// crawl (128 heads: minutes for a second of audio).
constexpr qint32 kHeadWidth = 64;
// The text tokens every whisper vocabulary holds (GPT-2's, and more); the engine cannot decode
// with fewer.
constexpr qint32 kMinTokens = 50000;
// A file type of 2007 splits into quantisation version 2 and type 7.
constexpr qint32 kQuantisationVersionFactor = 1000;
constexpr qint32 kMaxQuantisationVersion = 2;

// GGML type numbers of the types a whisper model holds.
enum : int {
    // These numbers stand in each tensor's own header. The file type in the model's header uses
    // another numbering, which weightTypeOf() translates.
    kF32 = 0,
    kF16 = 1,
    kQ4_0 = 2,
    kQ4_1 = 3,
    kQ5_0 = 6,
    kQ5_1 = 7,
    kQ8_0 = 8,
    kQ2_K = 10,
    kQ3_K = 11,
    kQ4_K = 12,
    kQ5_K = 13,
    kQ6_K = 14
};

// The weight type of a file type ("ftype" modulo the quantisation version factor).
std::optional<int> weightTypeOf(qint32 fileType)
{
    // The two numberings differ for 7, 8 and 9: file type 8 means Q5_0, whose tensor type is 6.
    // Passing a file type on as a tensor type would mix these up.
    switch (fileType) {
    case 0: return kF32;
    case 1: return kF16;
    case 2: return kQ4_0;
    case 3: return kQ4_1;
    case 7: return kQ8_0;
    case 8: return kQ5_0;
    case 9: return kQ5_1;
    case 10: return kQ2_K;
    case 11: return kQ3_K;
    case 12: return kQ4_K;
    case 13: return kQ5_K;
    case 14: return kQ6_K;
    default: return std::nullopt;
    }
}

struct ExpectedTensor {
    QList<qint64> shape; // ne[0], ne[1], …
    int type;
    // Tells a repeated tensor from a first one, and at the end shows which never came.
    bool seen = false;
};

// Every tensor the hyperparameters imply, by name.
QHash<QByteArray, ExpectedTensor> expectedTensors(qint32 vocabulary, qint32 state, qint32 mels, qint32 audioLayers,
                                                  qint32 textLayers, int weight)
{
    // Convolution kernels are not quantised: a Q5_0 model keeps them as F16, and only an F32 model
    // has them as F32.
    const int conv = weight == kF32 ? kF32 : kF16;
    const qint64 s = state;
    QHash<QByteArray, ExpectedTensor> tensors;
    const auto add = [&tensors](const QByteArray& name, QList<qint64> shape, int type) {
        tensors.insert(name, ExpectedTensor{std::move(shape), type});
    };
    // Seven tensors: the key projection has no bias, so a file that brings one is refused as
    // holding an unknown tensor.
    const auto attention = [&](const QByteArray& prefix) {
        add(prefix + "query.weight", {s, s}, weight);
        add(prefix + "query.bias", {s}, kF32);
        add(prefix + "key.weight", {s, s}, weight);
        add(prefix + "value.weight", {s, s}, weight);
        add(prefix + "value.bias", {s}, kF32);
        add(prefix + "out.weight", {s, s}, weight);
        add(prefix + "out.bias", {s}, kF32);
    };
    // Fifteen tensors with the attention included. The feed-forward part widens to four times the
    // state and back, which is why the two weight shapes mirror each other.
    const auto block = [&](const QByteArray& prefix) {
        add(prefix + "mlp_ln.weight", {s}, kF32);
        add(prefix + "mlp_ln.bias", {s}, kF32);
        add(prefix + "mlp.0.weight", {s, 4 * s}, weight);
        add(prefix + "mlp.0.bias", {4 * s}, kF32);
        add(prefix + "mlp.2.weight", {4 * s, s}, weight);
        add(prefix + "mlp.2.bias", {s}, kF32);
        add(prefix + "attn_ln.weight", {s}, kF32);
        add(prefix + "attn_ln.bias", {s}, kF32);
        attention(prefix + "attn.");
    };

    // Seven tensors here and four in the decoder stand outside the blocks. With 15 per encoder
    // block and 24 per decoder block, a model of 6 and 6 layers has 11 + 90 + 144 = 245.
    add("encoder.positional_embedding", {s, kAudioContext}, kF32);
    add("encoder.conv1.weight", {3, mels, s}, conv);
    // The leading 1 matters: shapes are compared as whole lists, so a bias stored as {s} would not
    // match.
    add("encoder.conv1.bias", {1, s}, kF32);
    add("encoder.conv2.weight", {3, s, s}, conv);
    add("encoder.conv2.bias", {1, s}, kF32);
    add("encoder.ln_post.weight", {s}, kF32);
    add("encoder.ln_post.bias", {s}, kF32);
    for (qint32 i = 0; i < audioLayers; ++i)
        block("encoder.blocks." + QByteArray::number(i) + '.');

    add("decoder.positional_embedding", {s, kTextContext}, kF32);
    add("decoder.token_embedding.weight", {s, vocabulary}, weight);
    add("decoder.ln.weight", {s}, kF32);
    add("decoder.ln.bias", {s}, kF32);
    for (qint32 i = 0; i < textLayers; ++i) {
        const QByteArray prefix = "decoder.blocks." + QByteArray::number(i) + '.';
        block(prefix);
        // A decoder block has a second attention, over the encoder's output, with its own norm:
        // nine tensors more than an encoder block.
        add(prefix + "cross_attn_ln.weight", {s}, kF32);
        add(prefix + "cross_attn_ln.bias", {s}, kF32);
        attention(prefix + "cross_attn.");
    }
    return tensors;
}

// Reads a device front to back; every step fails rather than reading past the end.
class Walker {
public:
    // The size is taken once, so the device must be seekable and must not change length during the
    // check.
    explicit Walker(QIODevice& device) : _device(device), _size(device.size()) {}

    // The bytes are taken in the machine's own order, without swapping. A short read fails, and
    // `value` is then not to be used.
    bool readInt(qint32& value) { return _device.read(reinterpret_cast<char*>(&value), sizeof value) == sizeof value; }

    bool read(QByteArray& bytes, qint32 count)
    {
        bytes = _device.read(count);
        return bytes.size() == count;
    }

    bool skip(qint64 bytes)
    {
        // A seek beyond the end of a file can succeed, so the bound is checked here. Comparing
        // with what is left avoids the sum here + bytes, which could overflow for a huge count.
        const qint64 here = _device.pos();
        if (bytes < 0 || bytes > _size - here)
            return false;
        return _device.seek(here + bytes);
    }

    bool atEnd() const { return _device.pos() >= _size; }

private:
    QIODevice& _device;
    qint64 _size;
};

QString shapeText(const QList<qint64>& shape)
{
    // A shape of 3, 80 and 512 reads "[3, 80, 512]" in the messages.
    QStringList parts;
    for (qint64 extent : shape)
        parts.append(QString::number(extent));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

} // namespace

std::optional<GgmlTypeLayout> ggmlTypeLayout(int type)
{
    // Each pair is values per block, then bytes per block. Q4_0 packs 32 values of 4 bits into 16
    // bytes and adds a 2-byte scale, hence 18; Q8_0 needs 32 + 2 = 34.
    switch (type) {
    case kF32: return GgmlTypeLayout{1, 4};
    case kF16: return GgmlTypeLayout{1, 2};
    case kQ4_0: return GgmlTypeLayout{32, 18};
    case kQ4_1: return GgmlTypeLayout{32, 20};
    case kQ5_0: return GgmlTypeLayout{32, 22};
    case kQ5_1: return GgmlTypeLayout{32, 24};
    case kQ8_0: return GgmlTypeLayout{32, 34};
    case kQ2_K: return GgmlTypeLayout{256, 84};
    case kQ3_K: return GgmlTypeLayout{256, 110};
    case kQ4_K: return GgmlTypeLayout{256, 144};
    case kQ5_K: return GgmlTypeLayout{256, 176};
    case kQ6_K: return GgmlTypeLayout{256, 210};
    default: return std::nullopt;
    }
}

std::optional<QString> checkGgmlWhisperModel(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened is reported like a damaged one, so callers have a single kind
    // of failure to handle.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the file cannot be opened (%1)").arg(file.errorString());
    return checkGgmlWhisperModel(file);
}

namespace {

// The model's sizes as its header gives them.
struct ModelHeader {
    qint32 nVocab = 0;
    qint32 nAudioState = 0;
    qint32 nAudioLayer = 0;
    qint32 nTextLayer = 0;
    qint32 nMels = 0;
    // A tensor type number, already translated from the header's file type.
    int weightType = 0;
};

// Both ends belong to the range.
bool inRange(qint32 value, qint32 low, qint32 high)
{
    return value >= low && value <= high;
}

std::optional<QString> readHeader(Walker& walker, ModelHeader& header)
{
    qint32 magic = 0;
    if (!walker.readInt(magic) || quint32(magic) != kGgmlMagic)
        return QStringLiteral("the file is not a whisper.cpp model (wrong magic)");

    // The values are unpacked by position below, so the order of the names there has to follow the
    // file's.
    std::array<qint32, 11> hparams{};
    for (qint32& value : hparams) {
        if (!walker.readInt(value))
            return QStringLiteral("the file is cut short in its header");
    }
    const auto [nVocab, nAudioCtx, nAudioState, nAudioHead, nAudioLayer, nTextCtx, nTextState, nTextHead, nTextLayer,
                nMels, ftype] = hparams;
    const bool knownVocabulary = std::find(kVocabularies.begin(), kVocabularies.end(), nVocab) != kVocabularies.end();
    // A negative file type is turned away before the modulo, which would otherwise give a negative
    // remainder.
    const std::optional<int> weight = ftype >= 0 ? weightTypeOf(ftype % kQuantisationVersionFactor) : std::nullopt;
    // The order counts: the head counts are known to be at least 1 before anything is divided by
    // them. A state of 512 with 8 heads passes, since 512 / 8 = 64; with 4 heads it fails. The
    // limit of 64 layers on each side also keeps the table of expected tensors small, at no more
    // than 11 + 64 * 15 + 64 * 24 = 2507 entries.
    if (!knownVocabulary || nAudioCtx != kAudioContext || nTextCtx != kTextContext || (nMels != 80 && nMels != 128)
        || !inRange(nAudioState, 64, 8192) || nTextState != nAudioState || !inRange(nAudioHead, 1, 128)
        || !inRange(nTextHead, 1, 128) || nAudioState % nAudioHead != 0 || nTextState % nTextHead != 0
        || nAudioState / nAudioHead != kHeadWidth || nTextState / nTextHead != kHeadWidth
        || !inRange(nAudioLayer, 1, 64) || !inRange(nTextLayer, 1, 64) || !weight
        || ftype / kQuantisationVersionFactor > kMaxQuantisationVersion)
        return QStringLiteral("the file's header holds impossible sizes");
    // Filled only when every test passed; on a problem the caller's header keeps its defaults.
    header = ModelHeader{nVocab, nAudioState, nAudioLayer, nTextLayer, nMels, *weight};
    return std::nullopt;
}

std::optional<QString> checkMelFilters(Walker& walker, qint32 nMels)
{
    qint32 nMel = 0, nFft = 0;
    if (!walker.readInt(nMel) || !walker.readInt(nFft))
        return QStringLiteral("the file is cut short in its mel filters");
    // Matching the header first bounds the read below: at most 128 * 201 * 4 = 102912 bytes, which
    // fits a qint32.
    if (nMel != nMels || nFft != kFftBins)
        return QStringLiteral("the file's mel filters do not match its header");
    QByteArray filters;
    if (!walker.read(filters, nMel * nFft * qint32(sizeof(float))))
        return QStringLiteral("the file is cut short in its mel filters");
    // Not-a-number or infinite filters turn every pass into one that never settles.
    for (qsizetype at = 0; at + qsizetype(sizeof(float)) <= filters.size(); at += qsizetype(sizeof(float))) {
        float value = 0;
        // Copied rather than cast, since the byte array promises no alignment for a float.
        std::memcpy(&value, filters.constData() + at, sizeof value);
        if (!std::isfinite(value))
            return QStringLiteral("the file's mel filters are not finite numbers");
    }
    return std::nullopt;
}

std::optional<QString> checkVocabulary(Walker& walker, qint32 nVocab)
{
    qint32 nTokens = 0;
    // The file may list fewer tokens than the header's vocabulary size, but not more.
    if (!walker.readInt(nTokens) || !inRange(nTokens, kMinTokens, nVocab))
        return QStringLiteral("the file's vocabulary is damaged");
    for (qint32 i = 0; i < nTokens; ++i) {
        qint32 length = 0;
        // An empty token is allowed. The text is skipped, not kept, so only its length can fail
        // here.
        if (!walker.readInt(length) || !inRange(length, 0, 1 << 16) || !walker.skip(length))
            return QStringLiteral("the file is cut short in its vocabulary");
    }
    return std::nullopt;
}

// The bytes of a tensor's data; none when the shape does not fit its type's blocks or overflows.
std::optional<qint64> tensorBytes(const QList<qint64>& shape, const GgmlTypeLayout& layout)
{
    // Only the first extent is divided into blocks. For [512, 51865] in Q4_0 a row takes 512 / 32
    // * 18 = 288 bytes, and the whole tensor 288 * 51865 = 14937120.
    if (shape.first() % layout.blockValues != 0)
        return std::nullopt;
    qint64 bytes = shape.first() / layout.blockValues * layout.blockBytes;
    for (qsizetype d = 1; d < shape.size(); ++d) {
        // Tested before multiplying, because a signed overflow could not be detected afterwards.
        // The division relies on extents of at least 1, which checkTensor() ensures.
        if (bytes > std::numeric_limits<qint64>::max() / shape[d])
            return std::nullopt;
        bytes *= shape[d];
    }
    return bytes;
}

// Reads the tensor numbered `number` and skips its data; it must be one of the expected ones,
// seen for the first time, with its shape and type.
std::optional<QString> checkTensor(Walker& walker, int number, QHash<QByteArray, ExpectedTensor>& expected)
{
    // A tensor is stored as these three numbers, then its extents, its name and its data, and must
    // be read in that order.
    qint32 nDims = 0, nameLength = 0, type = 0;
    if (!walker.readInt(nDims) || !walker.readInt(nameLength) || !walker.readInt(type))
        return QStringLiteral("the file is cut short in tensor %1").arg(number);
    // The limits hold before anything is read by them: at most 4 extents and 256 bytes of name. A
    // type that passes here has a layout, so the later lookup can be dereferenced.
    if (!inRange(nDims, 1, 4) || !inRange(nameLength, 1, 256) || !ggmlTypeLayout(type))
        return QStringLiteral("tensor %1 has a damaged header").arg(number);
    QList<qint64> shape;
    for (qint32 d = 0; d < nDims; ++d) {
        qint32 extent = 0;
        if (!walker.readInt(extent))
            return QStringLiteral("the file is cut short in tensor %1").arg(number);
        if (extent < 1)
            return QStringLiteral("tensor %1 has a damaged shape").arg(number);
        shape.append(extent);
    }
    QByteArray name;
    if (!walker.read(name, nameLength))
        return QStringLiteral("the file is cut short in tensor %1").arg(number);
    // The iterator stays valid to the end, as nothing is inserted or removed; `seen` is changed
    // through it in the table itself.
    const auto found = expected.find(name);
    if (found == expected.end())
        return QStringLiteral("tensor %1 is not one of the model's").arg(number);
    const QString quoted = QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"');
    if (found->seen)
        return QStringLiteral("tensor %1 appears twice").arg(quoted);
    // The number of dimensions counts too, since the lists are compared whole.
    if (shape != found->shape)
        return QStringLiteral("tensor %1 has the shape %2 instead of %3")
            .arg(quoted, shapeText(shape), shapeText(found->shape));
    if (type != found->type)
        return QStringLiteral("tensor %1 has the wrong type").arg(quoted);
    // Marked before the data is skipped. That does no harm when the data is cut short, because the
    // problem returned then ends the whole check.
    found->seen = true;

    // The shape is the expected one, so the product is small; it is checked all the same.
    const std::optional<qint64> bytes = tensorBytes(shape, *ggmlTypeLayout(type));
    if (!bytes)
        return QStringLiteral("tensor %1 has a damaged shape").arg(quoted);
    if (!walker.skip(*bytes))
        return QStringLiteral("the file is cut short in tensor %1").arg(number);
    return std::nullopt;
}

} // namespace

std::optional<QString> checkGgmlWhisperModel(QIODevice& device)
{
    // The device must be open for reading and stand at the model's first byte, since nothing here
    // rewinds it.
    Walker walker(device);
    ModelHeader header;
    if (std::optional<QString> problem = readHeader(walker, header))
        return problem;
    if (std::optional<QString> problem = checkMelFilters(walker, header.nMels))
        return problem;
    if (std::optional<QString> problem = checkVocabulary(walker, header.nVocab))
        return problem;

    QHash<QByteArray, ExpectedTensor> expected = expectedTensors(
        header.nVocab, header.nAudioState, header.nMels, header.nAudioLayer, header.nTextLayer, header.weightType);
    int tensors = 0;
    // Each pass either moves past a tensor or returns a problem, so the loop ends. Stray bytes
    // after the last tensor are read as one more and fail.
    while (!walker.atEnd()) {
        // Tensors are numbered from 1 in the messages.
        if (std::optional<QString> problem = checkTensor(walker, tensors + 1, expected))
            return problem;
        ++tensors;
    }
    if (tensors == 0)
        return QStringLiteral("the file holds no tensors");
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        // Every accepted tensor was an expected one seen for the first time, so the difference is
        // exactly the number missing: 245 expected and 240 read leave 5. The table has no fixed
        // order, so the name in the message is just one of them.
        if (!it->seen)
            return QStringLiteral("the file lacks %1 of the model's tensors (\"%2\" and others)")
                .arg(expected.size() - tensors)
                .arg(QString::fromLatin1(it.key()));
    }
    return std::nullopt;
}
