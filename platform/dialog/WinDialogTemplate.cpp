// Bounded reading of DLGTEMPLATE and DLGTEMPLATEEX.
#include "platform/dialog/WinDialogTemplate.h"

#include <string>

namespace {

// Walks the raw bytes of a dialog template once, front to back, with a cursor that refuses to read
// past the end. WinParseDialogTemplate picks the classic or extended layout from the first two
// words, then pulls header, optional font and items through Reader in stored order. The reads
// return false when bytes run out, and the parser chains them with && so that the first failure
// stops further reading and becomes a reason through Fail. The result is built in a local and
// handed over at the end, so a failed parse leaves the caller's output untouched.
constexpr DWORD kSetFont = 0x40;  // DS_SETFONT (DS_SHELLFONT includes it)

// Keeps pos_ at or below size_. Bytes and Left depend on that, because their unsigned size_ - pos_
// would otherwise wrap to a huge value. The data is borrowed, so the buffer must outlive the
// reader.
class Reader {
public:
    Reader(const BYTE* data, size_t size) : data_(data), size_(size) {}

    bool Word(WORD* v)
    {
        // Comparing the remainder instead of pos_ + 2 keeps the test free of overflow. With size_
        // 5 and pos_ 4 one byte is left, so the read fails and pos_ stays put.
        if (pos_ > size_ || size_ - pos_ < 2)
            return false;
        *v = static_cast<WORD>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool Short(SHORT* v)
    {
        WORD w;
        if (!Word(&w))
            return false;
        *v = static_cast<SHORT>(w);
        return true;
    }
    // Low word first. If only the high word is missing, pos_ has already moved by two, so a caller
    // must give up after a failure and not retry.
    bool Dword(DWORD* v)
    {
        WORD lo, hi;
        if (!Word(&lo) || !Word(&hi))
            return false;
        *v = static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
        return true;
    }
    bool Byte(BYTE* v)
    {
        if (pos_ >= size_)
            return false;
        *v = data_[pos_++];
        return true;
    }
    // A terminated UTF-16 string, as UTF-8.
    bool String(std::string* out)
    {
        out->clear();
        for (;;) {
            WORD c;
            if (!Word(&c))
                return false;
            if (c == 0)
                return true;
            uint32_t cp = c;
            if (c >= 0xD800 && c < 0xDC00) {
                WORD low;
                if (!Word(&low))
                    return false;
                // A surrogate pair becomes one code point: 0xD83D 0xDE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. A unit that does not pair up becomes U+FFFD, since a lone
                // surrogate has no valid UTF-8 form.
                cp = (low >= 0xDC00 && low < 0xE000) ? 0x10000 + ((c - 0xD800u) << 10) + (low - 0xDC00u) : 0xFFFD;
            } else if (c >= 0xDC00 && c < 0xE000) {
                cp = 0xFFFD;
            }
            Utf8(cp, out);
        }
    }
    // sz_Or_Ord: 0 = none, 0xFFFF + ordinal, or a string.
    bool NameOrOrdinal(std::string* name, WORD* ordinal, bool* isOrdinal)
    {
        WORD first;
        if (!Word(&first))
            return false;
        *isOrdinal = false;
        *ordinal = 0;
        name->clear();
        if (first == 0)
            return true;
        if (first == 0xFFFF) {
            *isOrdinal = true;
            return Word(ordinal);
        }
        // The first word was already a character of the string, so step back and let String read
        // it again.
        pos_ -= 2;
        return String(name);
    }
    bool Bytes(size_t n, std::vector<BYTE>* out)
    {
        if (n > size_ - pos_)
            return false;
        out->assign(data_ + pos_, data_ + pos_ + n);
        pos_ += n;
        return true;
    }
    void Align(size_t n)
    {
        // Rounds up relative to the start of the data, not to the memory address: 18 becomes 20
        // for n = 4, and 20 stays 20. The clamp below matters when the data ends inside the
        // padding.
        pos_ = (pos_ + n - 1) / n * n;
        if (pos_ > size_)
            pos_ = size_;
    }
    size_t Left() const { return size_ - pos_; }

private:
    static void Utf8(uint32_t cp, std::string* out)
    {
        // Picks the sequence length by range: U+20AC falls in the three-byte branch and becomes E2
        // 82 AC.
        if (cp < 0x80) {
            out->push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    const BYTE* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Returns false so that callers can record the reason and leave in one statement; a null error
// just drops the text.
bool Fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

// Menu and class names: a string, or "#n" for an ordinal.
bool NameField(Reader& r, std::string* out)
{
    std::string name;
    WORD ordinal;
    bool isOrdinal;
    if (!r.NameOrOrdinal(&name, &ordinal, &isOrdinal))
        return false;
    *out = isOrdinal ? "#" + std::to_string(ordinal) : name;
    return true;
}

}  // namespace

bool WinParseDialogTemplate(const BYTE* data, size_t size, WinDialogTemplate* out, std::string* error)
{
    if (!data || !out)
        return Fail(error, "no template");
    Reader r(data, size);
    WinDialogTemplate t;
    WORD version = 0, signature = 0;
    // Peeks at the bytes directly, leaving the reader at 0, because in the classic form these same
    // four bytes are the style. Shorter data keeps both words at 0, is taken as classic and then
    // fails in the header.
    if (size >= 4) {
        version = static_cast<WORD>(data[0] | (data[1] << 8));
        signature = static_cast<WORD>(data[2] | (data[3] << 8));
    }
    t.extended = version == 1 && signature == 0xFFFF;
    WORD count = 0;
    bool ok;
    if (t.extended) {
        WORD skip;
        // Steps over the version and signature words already examined. Note the order: the
        // extended form stores exStyle before style, the classic one the reverse.
        ok = r.Word(&skip) && r.Word(&skip) && r.Dword(&t.helpId) && r.Dword(&t.exStyle) && r.Dword(&t.style);
    } else {
        ok = r.Dword(&t.style) && r.Dword(&t.exStyle);
    }
    ok = ok && r.Word(&count) && r.Short(&t.x) && r.Short(&t.y) && r.Short(&t.cx) && r.Short(&t.cy);
    ok = ok && NameField(r, &t.menu) && NameField(r, &t.windowClass) && r.String(&t.title);
    if (!ok)
        return Fail(error, "the template ends inside its header");
    if (t.style & kSetFont) {
        // The font fields exist only when the style has this bit; reading them without it would
        // eat into the first item. The classic form holds just the size and the face name.
        ok = r.Word(&t.pointSize);
        if (t.extended)
            ok = ok && r.Word(&t.weight) && r.Byte(&t.italic) && r.Byte(&t.charset);
        if (!ok || !r.String(&t.font))
            return Fail(error, "the template ends inside its font");
    }
    // Each item needs at least 18 (classic) or 24 (extended) bytes plus its strings: the count
    // cannot ask for more than the bytes allow.
    const size_t minimum = t.extended ? 24 : 18;
    // Runs before reserve, so a false count cannot cause a large allocation. For 100 classic
    // items, 1800 is compared with the bytes left plus 300, so fewer than 1500 left is refused.
    // Passing is no guarantee: each item is still checked as it is read.
    if (static_cast<size_t>(count) * minimum > r.Left() + 3u * count)
        return Fail(error, "the template announces " + std::to_string(count) + " items but holds fewer");
    t.items.reserve(count);
    for (WORD i = 0; i < count; ++i) {
        // Items start on a 4-byte boundary. Aligning before each one, not after, means the last
        // item needs no trailing padding.
        r.Align(4);
        WinDialogItemTemplate it;
        if (t.extended) {
            ok = r.Dword(&it.helpId) && r.Dword(&it.exStyle) && r.Dword(&it.style);
        } else {
            ok = r.Dword(&it.style) && r.Dword(&it.exStyle);
        }
        ok = ok && r.Short(&it.x) && r.Short(&it.y) && r.Short(&it.cx) && r.Short(&it.cy);
        if (t.extended) {
            ok = ok && r.Dword(&it.id);
        } else {
            // The classic id is one word wide, so it goes through a local before being widened.
            WORD id = 0;
            ok = ok && r.Word(&id);
            it.id = id;
        }
        bool classIsOrdinal = false;
        WORD extra = 0;
        ok = ok && r.NameOrOrdinal(&it.className, &it.classAtom, &classIsOrdinal);
        ok = ok && r.NameOrOrdinal(&it.text, &it.textOrdinal, &it.textIsOrdinal);
        ok = ok && r.Word(&extra);
        // The classic form counts its own size word in the creation data; the extended one does not.
        const size_t extraBytes = t.extended ? extra : (extra >= 2 ? extra - 2u : 0u);
        // A classic size word of 6 therefore means 4 bytes follow, and 0 or 1 means none; an
        // extended 6 means 6.
        ok = ok && r.Bytes(extraBytes, &it.creationData);
        if (!ok)
            return Fail(error, "the template ends inside item " + std::to_string(i));
        if (!classIsOrdinal)
            it.classAtom = 0;
        t.items.push_back(std::move(it));
    }
    *out = std::move(t);
    return true;
}
