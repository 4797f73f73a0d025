#!/usr/bin/env python3
"""Converts a Whisper model in CTranslate2's format to whisper.cpp's GGML format.

    ct2_whisper_to_ggml.py MODEL_DIR FILTERS_FILE OUTPUT

MODEL_DIR holds CTranslate2's model.bin (or its parts model.bin.part1, model.bin.part2, ...,
joined in order) and tokenizer.json. The hyper-parameters come from the model's own tensors
(sizes, layers, heads), so any Whisper size converts, English-only or multilingual. FILTERS_FILE
is a GGML file that supplies the exact mel filter bank for the model's number of mel bands (the
bank is the same for every 80-band Whisper model; its tensors, if any, are ignored); when it is
of the same vocabulary size, its vocabulary is checked against the tokenizer's. Token bytes come
from the tokenizer (GPT-2 byte-level BPE, decoded back to raw bytes): the 50,257 tokens before the
special ones, as whisper.cpp's own converter writes them.

Standard library only. Weights keep their half precision; 1-D tensors, the convolution biases
and both positional embeddings are written as 32-bit floats, as whisper.cpp expects.
"""

import json
import os
import struct
import sys

DTYPE_FLOAT32, DTYPE_INT8, DTYPE_INT16, DTYPE_INT32, DTYPE_FLOAT16 = 0, 1, 2, 3, 4
GGML_MAGIC = 0x67676D6C
# Regular tokens in both of Whisper's vocabularies; the special tokens follow them.
TEXT_TOKENS = 50257
REPLACEMENT = "\ufffd".encode("utf-8")


class ConversionError(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# CTranslate2 model.bin

class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ConversionError("model.bin is truncated")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        return self.take(self.u16()).rstrip(b"\0").decode("utf-8")


def read_model_bin(model_dir):
    whole = os.path.join(model_dir, "model.bin")
    if os.path.exists(whole):
        with open(whole, "rb") as f:
            return f.read()
    parts = []
    while os.path.exists(os.path.join(model_dir, f"model.bin.part{len(parts) + 1}")):
        with open(os.path.join(model_dir, f"model.bin.part{len(parts) + 1}"), "rb") as f:
            parts.append(f.read())
    if not parts:
        raise ConversionError(f"{model_dir} holds no model.bin")
    return b"".join(parts)


def read_ct2_model(model_dir):
    reader = Reader(read_model_bin(model_dir))
    version = reader.u32()
    if version < 5:
        raise ConversionError(f"model.bin version {version} is not supported")
    kind = reader.string()
    reader.u32()  # revision of that kind
    if kind != "WhisperSpec":
        raise ConversionError(f"model.bin holds a {kind} model, not a Whisper model")
    variables = {}
    for _ in range(reader.u32()):
        name = reader.string()
        rank = reader.u8()
        shape = [reader.u32() for _ in range(rank)]
        dtype = reader.u8()
        size = reader.u32()
        variables[name] = (shape, dtype, reader.take(size))
    for _ in range(reader.u32()):
        alias, target = reader.string(), reader.string()
        variables[alias] = variables[target]
    return variables


# ---------------------------------------------------------------------------------------------
# Tensor names

def ct2_to_ggml_names(variables, n_audio_layer, n_text_layer):
    """Yields (ggml name, ct2 name, row slice or None) in the order whisper.cpp's converter writes."""
    def attention(prefix, src, name):
        yield f"{prefix}.{name}_ln.weight", f"{src}/layer_norm/gamma", None
        yield f"{prefix}.{name}_ln.bias", f"{src}/layer_norm/beta", None

    yield "encoder.positional_embedding", "encoder/position_encodings/encodings", None
    for conv in ("conv1", "conv2"):
        yield f"encoder.{conv}.weight", f"encoder/{conv}/weight", None
        yield f"encoder.{conv}.bias", f"encoder/{conv}/bias", None
    for stack, layers in (("encoder", n_audio_layer), ("decoder", n_text_layer)):
        if stack == "decoder":
            yield "decoder.positional_embedding", "decoder/position_encodings/encodings", None
            yield "decoder.token_embedding.weight", "decoder/embeddings/weight", None
        for i in range(layers):
            block = f"{stack}.blocks.{i}"
            src = f"{stack}/layer_{i}"
            # Self-attention: one fused [3d, d] projection for query, key and value.
            fused = f"{src}/self_attention/linear_0"
            for part, name in enumerate(("query", "key", "value")):
                yield f"{block}.attn.{name}.weight", f"{fused}/weight", (part, 3)
                if name != "key":  # whisper's key projection has no bias
                    yield f"{block}.attn.{name}.bias", f"{fused}/bias", (part, 3)
            yield f"{block}.attn.out.weight", f"{src}/self_attention/linear_1/weight", None
            yield f"{block}.attn.out.bias", f"{src}/self_attention/linear_1/bias", None
            yield from attention(f"{block}", f"{src}/self_attention", "attn")
            if stack == "decoder":
                cross = f"{src}/attention"
                yield f"{block}.cross_attn.query.weight", f"{cross}/linear_0/weight", None
                yield f"{block}.cross_attn.query.bias", f"{cross}/linear_0/bias", None
                # Cross-attention: one fused [2d, d] projection for key and value.
                yield f"{block}.cross_attn.key.weight", f"{cross}/linear_1/weight", (0, 2)
                yield f"{block}.cross_attn.value.weight", f"{cross}/linear_1/weight", (1, 2)
                yield f"{block}.cross_attn.value.bias", f"{cross}/linear_1/bias", (1, 2)
                yield f"{block}.cross_attn.out.weight", f"{cross}/linear_2/weight", None
                yield f"{block}.cross_attn.out.bias", f"{cross}/linear_2/bias", None
                yield from attention(f"{block}", cross, "cross_attn")
            ffn = f"{src}/ffn"
            yield f"{block}.mlp.0.weight", f"{ffn}/linear_0/weight", None
            yield f"{block}.mlp.0.bias", f"{ffn}/linear_0/bias", None
            yield f"{block}.mlp.2.weight", f"{ffn}/linear_1/weight", None
            yield f"{block}.mlp.2.bias", f"{ffn}/linear_1/bias", None
            yield from attention(f"{block}", ffn, "mlp")
    yield "encoder.ln_post.weight", "encoder/layer_norm/gamma", None
    yield "encoder.ln_post.bias", "encoder/layer_norm/beta", None
    yield "decoder.ln.weight", "decoder/layer_norm/gamma", None
    yield "decoder.ln.bias", "decoder/layer_norm/beta", None


def element_size(dtype):
    return {DTYPE_FLOAT32: 4, DTYPE_FLOAT16: 2}.get(dtype)


def tensor_payload(ggml_name, variable, part):
    shape, dtype, data = variable
    if element_size(dtype) is None:
        raise ConversionError(f"{ggml_name}: data type {dtype} is not supported (only float16 and float32)")
    if part is not None:
        index, count = part
        rows = shape[0] // count
        row_bytes = len(data) // shape[0]
        data = data[index * rows * row_bytes:(index + 1) * rows * row_bytes]
        shape = [rows] + shape[1:]
    if ggml_name in ("encoder.conv1.bias", "encoder.conv2.bias"):
        shape = [shape[0], 1]
    as_f32 = (len(shape) < 2 or ggml_name.endswith("conv1.bias") or ggml_name.endswith("conv2.bias")
              or ggml_name.endswith("positional_embedding"))
    if as_f32 and dtype == DTYPE_FLOAT16:
        count = len(data) // 2
        data = struct.pack(f"<{count}f", *struct.unpack(f"<{count}e", data))
        dtype = DTYPE_FLOAT32
    elif not as_f32 and dtype == DTYPE_FLOAT32:
        count = len(data) // 4
        data = struct.pack(f"<{count}e", *struct.unpack(f"<{count}f", data))
        dtype = DTYPE_FLOAT16
    ftype = 0 if dtype == DTYPE_FLOAT32 else 1
    return shape, ftype, data


# ---------------------------------------------------------------------------------------------
# GGML header and vocabulary

def read_ggml_header(path):
    with open(path, "rb") as f:
        reader = Reader(f.read())
    if reader.u32() != GGML_MAGIC:
        raise ConversionError(f"{path} is not a GGML file")
    hparams = struct.unpack("<11i", reader.take(44))
    n_mel, n_fft = struct.unpack("<2i", reader.take(8))
    filters = reader.take(4 * n_mel * n_fft)
    tokens = []
    for _ in range(struct.unpack("<i", reader.take(4))[0]):
        tokens.append(reader.take(struct.unpack("<i", reader.take(4))[0]))
    return hparams, (n_mel, n_fft, filters), tokens


def byte_decoder():
    """The inverse of GPT-2's bytes_to_unicode table."""
    printable = list(range(ord("!"), ord("~") + 1)) + list(range(ord("¡"), ord("¬") + 1)) \
        + list(range(ord("®"), ord("ÿ") + 1))
    codes = printable[:]
    n = 0
    for b in range(256):
        if b not in printable:
            printable.append(b)
            codes.append(256 + n)
            n += 1
    return {chr(c): b for b, c in zip(printable, codes)}


def tokenizer_bytes(path, count):
    with open(path, encoding="utf-8") as f:
        vocab = json.load(f)["model"]["vocab"]
    decode = byte_decoder()
    by_id = [None] * count
    for text, index in vocab.items():
        if index < count:
            by_id[index] = bytes(decode[ch] for ch in text)
    if any(token is None for token in by_id):
        raise ConversionError("the tokenizer lacks some of the header's tokens")
    return by_id


# ---------------------------------------------------------------------------------------------

def scalar(variables, name):
    shape, dtype, data = variables[name]
    formats = {DTYPE_INT8: "<b", DTYPE_INT16: "<h", DTYPE_INT32: "<i"}
    if shape or dtype not in formats:
        raise ConversionError(f"{name} is not an integer")
    return struct.unpack(formats[dtype], data[:struct.calcsize(formats[dtype])])[0]


def hyperparameters(variables):
    """whisper.cpp's eleven hyper-parameters, read from the model's tensors."""
    def layers(stack):
        count = 0
        while f"{stack}/layer_{count}/ffn/linear_0/weight" in variables:
            count += 1
        return count

    n_vocab, n_text_state = variables["decoder/embeddings/weight"][0]
    n_audio_ctx, n_audio_state = variables["encoder/position_encodings/encodings"][0]
    n_text_ctx = variables["decoder/position_encodings/encodings"][0][0]
    n_mels = variables["encoder/conv1/weight"][0][1]
    return (n_vocab, n_audio_ctx, n_audio_state, scalar(variables, "encoder/num_heads"), layers("encoder"),
            n_text_ctx, n_text_state, scalar(variables, "decoder/num_heads"), layers("decoder"), n_mels, 1)


def convert(model_dir, filters_path, output_path):
    header_params, (n_mel, n_fft, filters), header_tokens = read_ggml_header(filters_path)
    variables = read_ct2_model(model_dir)
    hparams = hyperparameters(variables)
    (n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
     n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, _ftype) = hparams
    if n_mel != n_mels:
        raise ConversionError(f"{filters_path} has a filter bank for {n_mel} mel bands, the model takes {n_mels}")
    if n_audio_layer == 0 or n_text_layer == 0:
        raise ConversionError("the model has no layers")

    tokens = tokenizer_bytes(os.path.join(model_dir, "tokenizer.json"), TEXT_TOKENS)
    if header_params[0] == n_vocab:
        mismatches = [i for i, (a, b) in enumerate(zip(header_tokens, tokens)) if a != b and REPLACEMENT not in a]
        if mismatches:
            raise ConversionError(f"{len(mismatches)} tokens differ from the header's vocabulary, first {mismatches[0]}")

    tmp_path = output_path + ".tmp"
    with open(tmp_path, "wb") as out:
        out.write(struct.pack("<I", GGML_MAGIC))
        out.write(struct.pack("<11i", n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer,
                              n_text_ctx, n_text_state, n_text_head, n_text_layer, n_mels, 1))
        out.write(struct.pack("<2i", n_mel, n_fft))
        out.write(filters)
        out.write(struct.pack("<i", len(tokens)))
        for token in tokens:
            out.write(struct.pack("<i", len(token)))
            out.write(token)
        written = 0
        for ggml_name, ct2_name, part in ct2_to_ggml_names(variables, n_audio_layer, n_text_layer):
            if ct2_name not in variables:
                raise ConversionError(f"model.bin lacks {ct2_name}")
            shape, ftype, data = tensor_payload(ggml_name, variables[ct2_name], part)
            name = ggml_name.encode("utf-8")
            out.write(struct.pack("<3i", len(shape), len(name), ftype))
            out.write(struct.pack(f"<{len(shape)}i", *reversed(shape)))
            out.write(name)
            out.write(data)
            written += 1
        out.flush()
        os.fsync(out.fileno())
    os.replace(tmp_path, output_path)
    return written


def main(argv):
    if len(argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        count = convert(argv[1], argv[2], argv[3])
    except (ConversionError, OSError, KeyError, ValueError) as error:
        print(f"conversion failed: {error}", file=sys.stderr)
        return 1
    print(f"wrote {argv[3]}: {count} tensors, {os.path.getsize(argv[3])} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
