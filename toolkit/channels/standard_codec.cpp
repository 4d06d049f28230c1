/*
 * Converts EncodableValues to bytes and back, and frames method calls and replies on top of that.
 * Encoding goes through write(), which appends to one growing buffer and calls itself for lists
 * and maps; decoding goes through Reader, which walks a span with a position owned by its caller.
 * The two sides must mirror each other byte for byte, including the padding, which is counted from
 * the start of the whole buffer. Malformed input surfaces as CodecError, while a well-formed error
 * envelope surfaces as PlatformError.
 */
#include "toolkit/channels/standard_codec.h"

#include <bit>
#include <cstring>

#include "toolkit/channels/channel_errors.h"

namespace tk {

// Numbers and typed lists are copied straight from memory in both directions, so the host's byte
// order becomes the wire order.
static_assert(std::endian::native == std::endian::little, "the wire form is little-endian");

namespace {

// These numbers are the wire form itself: changing one makes bytes already stored unreadable. 5 is
// unassigned, so the reader rejects it as an unknown type.
enum Tag : uint8_t {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt32 = 3,
    kInt64 = 4,
    kFloat64 = 6,
    kString = 7,
    kBytes = 8,
    kInt32List = 9,
    kInt64List = 10,
    kFloat64List = 11,
    kList = 12,
    kMap = 13,
    kFloat32List = 14,
};

// Nesting deeper than this is refused instead of exhausting the stack.
constexpr int kMaxDepth = 512;

// Appends the bytes of v with no padding; a caller that needs alignment must call align() first.
template <typename T>
void putRaw(std::vector<uint8_t>& out, T v) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Picks the shortest of three forms. 253 is the single byte 253; 254 no longer fits there, because
// 254 and 255 are markers, and becomes 254, 254, 0; 70000 becomes 255 followed by four bytes.
void putSize(std::vector<uint8_t>& out, size_t size) {
    if (size < 254) {
        out.push_back(static_cast<uint8_t>(size));
    } else if (size <= 0xffff) {
        out.push_back(254);
        putRaw(out, static_cast<uint16_t>(size));
    } else {
        if (size > 0xffffffffu) throw CodecError("value too large to encode");
        out.push_back(255);
        putRaw(out, static_cast<uint32_t>(size));
    }
}

// Pads with zeros up to the next multiple of alignment: at size 3 with alignment 8 it adds five
// bytes, at size 8 none. Since out.size() is the offset, a value must be written into the final
// buffer; encoding it separately and appending it would shift its padding.
void align(std::vector<uint8_t>& out, size_t alignment) {
    size_t mod = out.size() % alignment;
    if (mod) out.insert(out.end(), alignment - mod, 0);
}

// The count comes before the padding, and Reader::typedList() relies on that order. Two int64 at
// the start of a buffer give the type at offset 0, the count at 1, six zeros, then elements from 8
// to 23. An empty list is padded too.
template <typename T>
void putTypedList(std::vector<uint8_t>& out, const std::vector<T>& list) {
    putSize(out, list.size());
    align(out, sizeof(T));
    const auto* p = reinterpret_cast<const uint8_t*>(list.data());
    out.insert(out.end(), p, p + list.size() * sizeof(T));
}

void write(std::vector<uint8_t>& out, const EncodableValue& value) {
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                out.push_back(kNull);
            } else if constexpr (std::is_same_v<T, bool>) {
                out.push_back(v ? kTrue : kFalse);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out.push_back(kInt32);
                putRaw(out, v);
            } else if constexpr (std::is_same_v<T, int64_t>) {
                out.push_back(kInt64);
                putRaw(out, v);
            } else if constexpr (std::is_same_v<T, double>) {
                out.push_back(kFloat64);
                // The type byte is already out, so a lone double takes 16 bytes: type, seven
                // zeros, eight bytes of value.
                align(out, 8);
                putRaw(out, v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                out.push_back(kString);
                putSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, EncodableBytes>) {
                out.push_back(kBytes);
                putSize(out, v.size());
                out.insert(out.end(), v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, std::vector<int32_t>>) {
                out.push_back(kInt32List);
                putTypedList(out, v);
            } else if constexpr (std::is_same_v<T, std::vector<int64_t>>) {
                out.push_back(kInt64List);
                putTypedList(out, v);
            } else if constexpr (std::is_same_v<T, std::vector<float>>) {
                out.push_back(kFloat32List);
                putTypedList(out, v);
            } else if constexpr (std::is_same_v<T, std::vector<double>>) {
                out.push_back(kFloat64List);
                putTypedList(out, v);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                out.push_back(kList);
                putSize(out, v.size());
                for (const EncodableValue& e : v) write(out, e);
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                out.push_back(kMap);
                // The size counts pairs, not values; each key is directly followed by its value.
                putSize(out, v.size());
                for (const auto& [k, val] : v) {
                    write(out, k);
                    write(out, val);
                }
            }
        },
        value.variant());
}

// Bounds-checked cursor over a message. pos_ refers to the caller's variable, so progress is
// visible outside and the variable must outlive the reader. It must never exceed the size of the
// span, because the checks subtract it from that size without a test of their own.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, size_t& pos) : bytes_(bytes), pos_(pos) {}

    uint8_t byte() {
        need(1);
        return bytes_[pos_++];
    }

    template <typename T>
    T raw() {
        need(sizeof(T));
        T v;
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }

    size_t size() {
        uint8_t b = byte();
        if (b < 254) return b;
        if (b == 254) return raw<uint16_t>();
        return raw<uint32_t>();
    }

    // Skips the padding written by the free align() without looking at its content. The span must
    // therefore begin where the encoder's buffer began.
    void align(size_t alignment) {
        size_t mod = pos_ % alignment;
        if (mod) {
            need(alignment - mod);
            pos_ += alignment - mod;
        }
    }

    std::span<const uint8_t> take(size_t n) {
        need(n);
        auto s = bytes_.subspan(pos_, n);
        pos_ += n;
        return s;
    }

    template <typename T>
    std::vector<T> typedList() {
        size_t n = size();
        align(sizeof(T));
        // Dividing the remaining bytes, rather than multiplying n, keeps the check free of
        // overflow: with 20 bytes left at most two doubles pass. It also has to precede the
        // allocation, since n comes from the input.
        if (n > (bytes_.size() - pos_) / sizeof(T)) throw CodecError("typed list runs past the end of the message");
        std::vector<T> out(n);
        if (n) std::memcpy(out.data(), bytes_.data() + pos_, n * sizeof(T));
        pos_ += n * sizeof(T);
        return out;
    }

    // Every element takes at least one byte: refuse counts the rest cannot hold
    // before reserving memory for them.
    size_t count() {
        size_t n = size();
        if (n > bytes_.size() - pos_) throw CodecError("element count runs past the end of the message");
        return n;
    }

    // Reads one value of any type and recurses for containers, passing depth + 1. The outermost
    // value has depth 0, so depth 512 is still read and 513 throws.
    EncodableValue value(int depth) {
        if (depth > kMaxDepth) throw CodecError("values nested too deeply");
        uint8_t tag = byte();
        switch (tag) {
            case kNull: return EncodableValue();
            case kTrue: return true;
            case kFalse: return false;
            case kInt32: return raw<int32_t>();
            case kInt64: return raw<int64_t>();
            // The padding sits between the type byte and the number, as write() put it there.
            case kFloat64: align(8); return raw<double>();
            case kString: {
                auto s = take(size());
                return std::string(reinterpret_cast<const char*>(s.data()), s.size());
            }
            case kBytes: {
                auto s = take(size());
                return EncodableBytes(s.begin(), s.end());
            }
            case kInt32List: return typedList<int32_t>();
            case kInt64List: return typedList<int64_t>();
            case kFloat32List: return typedList<float>();
            case kFloat64List: return typedList<double>();
            case kList: {
                size_t n = count();
                EncodableList list;
                list.reserve(n);
                for (size_t i = 0; i < n; ++i) list.push_back(value(depth + 1));
                return list;
            }
            case kMap: {
                // A pair needs at least two bytes, so this bound is loose for maps; a count that
                // slips through fails later, when byte() runs out of input.
                size_t n = count();
                EncodableMap map;
                for (size_t i = 0; i < n; ++i) {
                    // The key is read in a statement of its own because C++ does not fix the order
                    // in which function arguments are evaluated.
                    EncodableValue k = value(depth + 1);
                    map.set(std::move(k), value(depth + 1));
                }
                return map;
            }
            default: throw CodecError("unknown type byte " + std::to_string(tag));
        }
    }

    bool atEnd() const { return pos_ == bytes_.size(); }

private:
    void need(size_t n) const {
        // Compares with what remains instead of computing pos_ + n, which could wrap for a large
        // n.
        if (n > bytes_.size() - pos_) throw CodecError("message ends too early");
    }

    std::span<const uint8_t> bytes_;
    size_t& pos_;
};

}  // namespace

// ---- StandardMessageCodec ----

const StandardMessageCodec& StandardMessageCodec::instance() {
    static const StandardMessageCodec codec;
    return codec;
}

void StandardMessageCodec::writeValue(std::vector<uint8_t>& out, const EncodableValue& value) const {
    write(out, value);
}

// Leaves pos just behind the value and does not object to further bytes, so several values can be
// read in a row from the same span.
EncodableValue StandardMessageCodec::readValue(std::span<const uint8_t> bytes, size_t& pos) const {
    Reader reader(bytes, pos);
    return reader.value(0);
}

std::vector<uint8_t> StandardMessageCodec::encodeMessage(const EncodableValue& value) const {
    std::vector<uint8_t> out;
    write(out, value);
    return out;
}

EncodableValue StandardMessageCodec::decodeMessage(std::span<const uint8_t> bytes) const {
    // Null thus has two accepted forms: no bytes at all, and the single type byte that
    // encodeMessage() writes.
    if (bytes.empty()) return EncodableValue();
    size_t pos = 0;
    EncodableValue v = readValue(bytes, pos);
    if (pos != bytes.size()) throw CodecError("trailing bytes after the message");
    return v;
}

// ---- StandardMethodCodec ----

const StandardMethodCodec& StandardMethodCodec::instance() {
    static const StandardMethodCodec codec;
    return codec;
}

// No separator is needed, since each value carries its own length. "ping" with null arguments is
// 7, 4, the four letters, then 0.
std::vector<uint8_t> StandardMethodCodec::encodeMethodCall(const MethodCall& call) const {
    std::vector<uint8_t> out;
    write(out, EncodableValue(call.method));
    write(out, call.arguments);
    return out;
}

MethodCall StandardMethodCodec::decodeMethodCall(std::span<const uint8_t> bytes) const {
    size_t pos = 0;
    Reader reader(bytes, pos);
    EncodableValue name = reader.value(0);
    if (!name.isString()) throw CodecError("method call without a method name");
    // The name has been consumed above, so the next value is the arguments. Both come from one
    // reader because padding in the arguments depends on the length of the name.
    MethodCall call{std::move(name.get<std::string>()), reader.value(0)};
    if (!reader.atEnd()) throw CodecError("trailing bytes after the method call");
    return call;
}

std::vector<uint8_t> StandardMethodCodec::encodeSuccessEnvelope(const EncodableValue& result) const {
    // Braces create a vector holding one zero byte; parentheses would create an empty one.
    // Starting with that byte also makes it count towards alignment: a double result has its type
    // at offset 1 and six zeros of padding.
    std::vector<uint8_t> out{0};
    write(out, result);
    return out;
}

std::vector<uint8_t> StandardMethodCodec::encodeErrorEnvelope(const std::string& code, const std::string& message,
                                                              const EncodableValue& details) const {
    std::vector<uint8_t> out{1};
    write(out, EncodableValue(code));
    write(out, message.empty() ? EncodableValue() : EncodableValue(message));
    write(out, details);
    return out;
}

// Only a success envelope returns; an error envelope leaves by exception even when decoding went
// well, so callers must tell PlatformError from CodecError.
EncodableValue StandardMethodCodec::decodeEnvelope(std::span<const uint8_t> bytes) const {
    if (bytes.empty()) throw CodecError("empty envelope");
    size_t pos = 0;
    Reader reader(bytes, pos);
    uint8_t kind = reader.byte();
    if (kind == 0) {
        EncodableValue v = reader.value(0);
        if (!reader.atEnd()) throw CodecError("trailing bytes after the envelope");
        return v;
    }
    if (kind != 1) throw CodecError("unknown envelope kind " + std::to_string(kind));
    EncodableValue code = reader.value(0);
    EncodableValue message = reader.value(0);
    EncodableValue details = reader.value(0);
    // Some senders add a stack trace after the details.
    if (!reader.atEnd()) {
        // The trace is read only to check the shape and is then discarded. It must be a string or
        // null and the last value.
        EncodableValue trace = reader.value(0);
        if (!(trace.isString() || trace.isNull()) || !reader.atEnd()) throw CodecError("malformed error envelope");
    }
    // Checked before the exception is built, as get<std::string>() needs code to hold a string.
    if (!code.isString() || !(message.isString() || message.isNull())) throw CodecError("malformed error envelope");
    throw PlatformError(code.get<std::string>(), message.asString(), std::move(details));
}

}  // namespace tk
