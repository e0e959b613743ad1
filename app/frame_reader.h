// Reassembly of the club link's frames (4-byte big-endian length + payload) from arbitrary chunks.
// Plain C++ without toolkit headers: the client, the reference server and the fuzz target share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tirella {

// Encodes one frame: header and payload.
inline std::string frameHeader(size_t payloadBytes) {
    uint32_t n = uint32_t(payloadBytes);
    std::string h(4, '\0');
    h[0] = char((n >> 24) & 0xff);
    h[1] = char((n >> 16) & 0xff);
    h[2] = char((n >> 8) & 0xff);
    h[3] = char(n & 0xff);
    return h;
}
inline std::string encodeFrame(std::string_view payload) {
    std::string out = frameHeader(payload.size());
    out.append(payload);
    return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF. NUL is a valid character.
inline bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // ASCII runs are the common case: skip them eight bytes at a time.
        while (end - p >= 8) {
            uint64_t w;
            std::memcpy(&w, p, 8);
            if (w & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p >= end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xbf;
        if (c >= 0xc2 && c <= 0xdf) {
            need = 1;
        } else if (c >= 0xe0 && c <= 0xef) {
            need = 2;
            if (c == 0xe0) lo = 0xa0;
            if (c == 0xed) hi = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            need = 3;
            if (c == 0xf0) lo = 0x90;
            if (c == 0xf4) hi = 0x8f;
        } else {
            return false;
        }
        if (size_t(end - p) <= need) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t i = 2; i <= need; ++i)
            if ((p[i] & 0xc0) != 0x80) return false;
        p += need + 1;
    }
    return true;
}

// Feed chunks in; each complete payload is handed to the callback as a view that is valid only
// during the call. Work is linear in the bytes received: a frame that lies whole inside a chunk is
// handed over without copying, a frame spanning chunks is appended once. Memory grows only with
// bytes that actually arrived, never with what a header announces.
class FrameReader {
public:
    template <class OnFrame> void feed(const char* data, size_t n, OnFrame&& onFrame) {
        while (n > 0) {
            if (!m_haveLength) {
                size_t take = std::min(n, size_t(4) - m_headerBytes);
                std::memcpy(m_header + m_headerBytes, data, take);
                m_headerBytes += take;
                data += take;
                n -= take;
                if (m_headerBytes < 4) return;
                m_expected = (uint32_t(uint8_t(m_header[0])) << 24) | (uint32_t(uint8_t(m_header[1])) << 16) |
                             (uint32_t(uint8_t(m_header[2])) << 8) | uint32_t(uint8_t(m_header[3]));
                m_headerBytes = 0;
                m_haveLength = true;
                // A very large buffer left by an earlier frame is given back when the next one is small.
                if (m_buf.capacity() > kKeepCapacity && m_expected < m_buf.capacity() / 4) std::string().swap(m_buf);
            }
            if (m_buf.empty() && n >= m_expected) {
                // Whole payload inside this chunk: no copy.
                size_t len = m_expected;
                m_haveLength = false;
                onFrame(std::string_view(data, len));
                data += len;
                n -= len;
                continue;
            }
            size_t missing = m_expected - m_buf.size();
            size_t take = std::min(n, missing);
            m_buf.append(data, take);
            data += take;
            n -= take;
            if (m_buf.size() < m_expected) return;
            m_haveLength = false;
            onFrame(std::string_view(m_buf));
            m_buf.clear();
        }
    }

    void feed(std::string_view chunk, auto&& onFrame) { feed(chunk.data(), chunk.size(), onFrame); }

    // Drops partial data (the link was closed).
    void reset() {
        std::string().swap(m_buf);
        m_headerBytes = 0;
        m_haveLength = false;
        m_expected = 0;
    }

    // True when no partial header or payload is held.
    bool idle() const { return !m_haveLength && m_headerBytes == 0; }
    // Bytes held for the frame being assembled (header bytes included).
    size_t pendingBytes() const { return m_headerBytes + m_buf.size(); }
    bool haveLength() const { return m_haveLength; }
    uint32_t expectedLength() const { return m_expected; }

private:
    static constexpr size_t kKeepCapacity = size_t(8) << 20;
    std::string m_buf;
    char m_header[4] = {};
    size_t m_headerBytes = 0;
    bool m_haveLength = false;
    uint32_t m_expected = 0;
};

} // namespace tirella
