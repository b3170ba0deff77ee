/*
 * Fills a format's "%0".."%9" placeholders one argument at a time, each call replacing every
 * occurrence of the lowest digit still present in a private copy of the format. Any "%" in an
 * argument is doubled, so inserted text never adds a placeholder. parsePlaceholders caches up to
 * 16 placeholder positions, which arg shifts after each insertion; larger formats go through
 * argByScanning, which rescans and then reparses. Edits go through reserve, then setFormatLength,
 * which also empties the text cache that str() fills by collapsing "%%" back to "%".
 */
#include "foundation/UArgFormat.h"
#include "foundation/str_helper.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <QByteArray>

namespace {

// Room kept behind a fresh format, so that the arguments of a typical record
// are filled in without another allocation.
const int kFormatSlack = 128;

// Formats and arguments are short: a plain loop beats memchr's set-up cost.
inline const char* findPercent(const char* p, int64_t from, int64_t length)
{
    for (int64_t i = from; i < length; ++i) {
        if (p[i] == '%')
            return p + i;
    }
    return nullptr;
}

// Finds the lowest placeholder digit and how often it occurs; -1 when none.
// "%%" is skipped as a pair; "%" and any non-digit is an ordinary character;
// a "%" at the very end ends the scan.
int lowestPlaceholder(const char* p, int length, int& occurrences)
{
    int lowest = -1;
    occurrences = 0;
    int i = 0;
    // Example: "%2 a %1 b %1" returns 1 with occurrences 2; "%%1" has no placeholder, because the
    // pair is skipped before its digit is read.
    while (const char* q = findPercent(p, i, length)) {
        i = static_cast<int>(q - p);
        if (i + 1 >= length)
            break;
        const char next = p[i + 1];
        if (next == '%') {
            i += 2;
        } else if (next >= '0' && next <= '9') {
            const int digit = next - '0';
            if (lowest < 0 || digit < lowest) {
                lowest = digit;
                occurrences = 1;
            } else if (digit == lowest) {
                ++occurrences;
            }
            i += 2;
        } else {
            i += 1;
        }
    }
    return lowest;
}

// Copies the argument with every "%" doubled.
void writeDoubled(char* out, const char* a, size_t n, size_t percents)
{
    if (n == 0)
        return;
    // Without a "%" the argument is copied in one step; dn then equals n.
    if (percents == 0) {
        std::memcpy(out, a, n);
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        *out++ = a[i];
        if (a[i] == '%')
            *out++ = '%';
    }
}

size_t countPercents(const char* a, size_t n)
{
    if (n == 0)
        return 0;
    const char* first = static_cast<const char*>(std::memchr(a, '%', n));
    if (first == nullptr)
        return 0;
    size_t count = 0;
    // Counting starts at the first "%" that memchr found, because nothing before it can match.
    for (size_t i = static_cast<size_t>(first - a); i < n; ++i)
        count += a[i] == '%' ? 1 : 0;
    return count;
}

template <typename T>
void addNumber(UArgFormat& f, T value)
{
    char buffer[32];
    // Thirty-two bytes hold any 64-bit integer in decimal with its sign; r.ptr marks the end of
    // the digits, and no NUL is written.
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof(buffer), value);
    f.arg(buffer, static_cast<size_t>(r.ptr - buffer));
}

void addUpToNul(UArgFormat& f, const char* text, size_t size)
{
    // Text from a byte array with an embedded NUL is cut at that NUL.
    f.arg(text, strnlen(text, size));
}

} // namespace

UArgFormat::UArgFormat(const char* format_) : appendUnmatched(false)
{
    const size_t n = format_ != nullptr ? std::strlen(format_) : 0;
    // The bound keeps n plus the slack inside int. A null or empty format leaves format
    // default-constructed.
    if (n > 0 && n < 0x7FFFFFFE - kFormatSlack) {
        // The capacity is n plus the slack, while ReleaseBuffer sets the length to n.
        char* p = format.GetBuffer(static_cast<int>(n) + kFormatSlack);
        std::memcpy(p, format_, n);
        format.ReleaseBuffer(static_cast<int>(n));
    }
    parsePlaceholders();
}

// The block stays shared with the caller's string until reserve sees nRefs above 1 and replaces it
// before the first edit.
UArgFormat::UArgFormat(const CString& format_) : format(format_), appendUnmatched(false)
{
    parsePlaceholders();
}

UArgFormat::UArgFormat(const UArgFormat& other) : format(other.format), appendUnmatched(false)
{
    copyPlaceholders(other);
}

UArgFormat& UArgFormat::operator=(const UArgFormat& other)
{
    if (this == &other)
        return *this;
    // When both finished texts are equal, this formatter keeps its own format and placeholder
    // table.
    if (std::strcmp(str(), other.str()) == 0)
        return *this;
    format = other.format;
    // The cached text belonged to the old format.
    text.Empty();
    copyPlaceholders(other);
    return *this;
}

void UArgFormat::parsePlaceholders()
{
    placeholderCount = 0;
    placeholdersKnown = true;
    hasDoubledPercent = false;
    const char* p = format;
    const int length = format.GetLength();
    int64_t i = 0;
    while (const char* q = findPercent(p, i, length)) {
        i = q - p;
        if (i + 1 >= length)
            break;
        const char next = p[i + 1];
        if (next == '%') {
            hasDoubledPercent = true;
            i += 2;
        } else if (next >= '0' && next <= '9') {
            // Past 16 placeholders the count keeps rising but the table is marked unknown, so arg
            // scans instead. Example: "a%%b %1 %2" gives {5,1} and {8,2}.
            if (placeholderCount < kMaxPlaceholders)
                placeholders[placeholderCount] = Placeholder{static_cast<int32_t>(i), next - '0'};
            else
                placeholdersKnown = false;
            ++placeholderCount;
            i += 2;
        } else {
            i += 1;
        }
    }
}

void UArgFormat::copyPlaceholders(const UArgFormat& other)
{
    placeholderCount = other.placeholderCount;
    placeholdersKnown = other.placeholdersKnown;
    hasDoubledPercent = other.hasDoubledPercent;
    // An unknown table is never read, so only the known entries are copied.
    if (placeholdersKnown)
        std::memcpy(placeholders, other.placeholders, sizeof(Placeholder) * static_cast<size_t>(placeholderCount));
}

// Makes the format private with room for length characters; returns them.
char* UArgFormat::reserve(int length)
{
    CStringData* d = format.GetData();
    // A block that is shared, or too small for length, is replaced through GetBuffer with slack
    // added; otherwise the edit happens in place.
    if (d->nRefs.load() > 1 || d->nAllocLength < length)
        format.GetBuffer(length + kFormatSlack);
    return format.m_pchData;
}

// Ends the format after an edit of its private block.
void UArgFormat::setFormatLength(int length)
{
    // The shared empty block must never be written, so its length stays 0.
    if (format.GetData() != afxDataNil) {
        format.GetData()->nDataLength = length;
        format.m_pchData[length] = '\0';
    }
    if (!text.IsEmpty())
        text.Empty();
}

UArgFormat& UArgFormat::arg(const char* a, size_t n)
{
    if (a == nullptr)
        n = 0;
    // An argument taken from this formatter's own text (str() may hand out
    // the format itself) must not move under our feet.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(static_cast<const char*>(format));
    const uintptr_t at = reinterpret_cast<uintptr_t>(a);
    // Any address from the start of the block up to start plus nAllocLength counts as inside the
    // format. The copy lies outside it, so the recursion happens only once.
    if (n > 0 && at >= begin && at <= begin + static_cast<uintptr_t>(format.GetData()->nAllocLength)) {
        const CString copy(a, static_cast<int>(n));
        return arg(static_cast<const char*>(copy), n);
    }
    const size_t percents = countPercents(a, n);
    if (!placeholdersKnown)
        return argByScanning(a, n, percents);

    // dn is the inserted length: the argument "5%" has n 2, percents 1, dn 3.
    const int64_t dn = static_cast<int64_t>(n + percents);
    const int length = format.GetLength();
    // Starting above every digit makes occurrences 0 exactly when the table is empty.
    int lowest = 10;
    int occurrences = 0;
    for (int k = 0; k < placeholderCount; ++k) {
        if (placeholders[k].digit < lowest) {
            lowest = placeholders[k].digit;
            occurrences = 1;
        } else if (placeholders[k].digit == lowest) {
            ++occurrences;
        }
    }
    if (occurrences > 0) {
        // Each two-character placeholder becomes dn characters. Example: "%1 and %1" (length 9)
        // with "abc" gives 9 + 2 * 1 = 11.
        const int64_t newLength = length + occurrences * (dn - 2);
        if (newLength > 0x7FFFFFFE - kFormatSlack)
            return *this;
        // The block must still hold the current text when the result is shorter, because the tail
        // is moved inside it.
        char* buf = reserve(static_cast<int>(std::max<int64_t>(newLength, length)));
        // Replace left to right, moving the placeholders behind each insertion.
        int64_t cur = length;
        int64_t shift = 0;
        int kept = 0;
        for (int k = 0; k < placeholderCount; ++k) {
            // shift is the growth from earlier replacements. Example: "%1, %2" with "abc" moves %2
            // from 4 to 5 in "abc, %2".
            const int64_t pos = placeholders[k].position + shift;
            if (placeholders[k].digit == lowest) {
                // The tail overlaps its destination, so memmove is needed. It moves no NUL;
                // setFormatLength writes one.
                std::memmove(buf + pos + dn, buf + pos + 2, static_cast<size_t>(cur - (pos + 2)));
                writeDoubled(buf + pos, a, n, percents);
                cur += dn - 2;
                shift += dn - 2;
            } else {
                // Entries that remain are compacted in order, and their positions are already
                // shifted.
                placeholders[kept++] = Placeholder{static_cast<int32_t>(pos), placeholders[k].digit};
            }
        }
        placeholderCount = kept;
        setFormatLength(static_cast<int>(cur));
    } else if (appendUnmatched) {
        const int64_t newLength = length + 2 + dn;
        if (newLength > 0x7FFFFFFE - kFormatSlack)
            return *this;
        char* buf = reserve(static_cast<int>(newLength));
        buf[length] = ',';
        buf[length + 1] = ' ';
        writeDoubled(buf + length + 2, a, n, percents);
        setFormatLength(static_cast<int>(newLength));
    } else {
        // With no placeholder and appending off, the argument is dropped and nothing changes.
        return *this;
    }
    // Doubled percents now exist, so str() must collapse them.
    if (percents > 0)
        hasDoubledPercent = true;
    return *this;
}

// The general rule, for formats with more placeholders than the table holds:
// find the lowest placeholder by scanning, then rebuild.
UArgFormat& UArgFormat::argByScanning(const char* a, size_t n, size_t percents)
{
    const int64_t dn = static_cast<int64_t>(n + percents);
    const int length = format.GetLength();

    int occurrences = 0;
    const int digit = lowestPlaceholder(format, length, occurrences);
    if (digit >= 0) {
        const int64_t newLength = length + occurrences * (dn - 2);
        if (newLength > 0x7FFFFFFE - kFormatSlack)
            return *this;
        char* buf = reserve(static_cast<int>(std::max<int64_t>(newLength, length)));
        // Replace left to right; the inserted text itself is never scanned.
        int64_t cur = length;
        int64_t i = 0;
        int replaced = 0;
        // The loop stops after the counted replacements, and i jumps past the inserted text, so
        // doubled percents are never read as placeholders.
        while (i < cur && replaced < occurrences) {
            const char* q = findPercent(buf, i, cur);
            if (q == nullptr)
                break;
            i = q - buf;
            if (i + 1 >= cur)
                break;
            const char next = buf[i + 1];
            if (next == '%') {
                i += 2;
            } else if (next == '0' + digit) {
                std::memmove(buf + i + dn, buf + i + 2, static_cast<size_t>(cur - (i + 2)));
                writeDoubled(buf + i, a, n, percents);
                cur += dn - 2;
                i += dn;
                ++replaced;
            } else if (next >= '0' && next <= '9') {
                i += 2;
            } else {
                i += 1;
            }
        }
        setFormatLength(static_cast<int>(cur));
        // Reparsing rebuilds the table, which becomes known again once 16 or fewer placeholders
        // remain.
        parsePlaceholders();
    } else if (appendUnmatched) {
        const int64_t newLength = length + 2 + dn;
        if (newLength > 0x7FFFFFFE - kFormatSlack)
            return *this;
        char* buf = reserve(static_cast<int>(newLength));
        buf[length] = ',';
        buf[length + 1] = ' ';
        writeDoubled(buf + length + 2, a, n, percents);
        setFormatLength(static_cast<int>(newLength));
    }
    if (percents > 0)
        hasDoubledPercent = true;
    return *this;
}

UArgFormat& UArgFormat::arg(const CString& a)
{
    return arg(static_cast<const char*>(a), static_cast<size_t>(a.GetLength()));
}

UArgFormat& UArgFormat::arg(const char* a)
{
    return arg(a, a != nullptr ? std::strlen(a) : 0);
}

UArgFormat& UArgFormat::arg(int a)
{
    char buffer[32];
    const int n = std::snprintf(buffer, sizeof(buffer), "%d", a);
    return arg(buffer, static_cast<size_t>(n));
}

UArgFormat& UArgFormat::arg(unsigned long a)
{
    char buffer[32];
    // Unlike uargformat_detail::add for unsigned long, which writes decimal, this overload writes
    // hex.
    const int n = std::snprintf(buffer, sizeof(buffer), "0x%lx", a);
    return arg(buffer, static_cast<size_t>(n));
}

UArgFormat& UArgFormat::arg(const QUrl& a)
{
    const QByteArray bytes = a.toString().toUtf8();
    return arg(bytes.constData(), static_cast<size_t>(bytes.size()));
}

const char* UArgFormat::str() const
{
    if (!text.IsEmpty())
        return text;
    const char* p = format;
    const int n = format.GetLength();
    // Without a "%%" the result is the format itself.
    if (!hasDoubledPercent)
        return p;
    CString result;
    // The collapsed text is never longer than n, so n characters are enough. Example: "50%%"
    // becomes "50%", and a lone "%" is copied as it is.
    char* out = result.GetBuffer(n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        out[k++] = p[i];
        if (p[i] == '%' && i + 1 < n && p[i + 1] == '%')
            ++i;
    }
    result.ReleaseBuffer(k);
    // Stored in the mutable cache, so the pointer stays valid until an edit empties the cache.
    text = result;
    return text;
}

CString describeErrno(int error)
{
    char code[32];
    // Example: 13 gives "0xd".
    std::snprintf(code, sizeof(code), "0x%lx", static_cast<unsigned long>(error));
    // The result is copied into a CString before the temporary formatter and its cached text go
    // away.
    return CString(makeArgFormat("%1, %2", code, errnoToString(error)).str());
}

// ---------------------------------------------------------------------------
// Builder arguments

namespace uargformat_detail {

void add(UArgFormat& f, int value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, short value)
{
    // Narrow integers are widened and written in decimal, and unsigned char is written as a
    // number, not a character.
    addNumber(f, static_cast<int>(value));
}
void add(UArgFormat& f, unsigned short value)
{
    addNumber(f, static_cast<unsigned int>(value));
}
void add(UArgFormat& f, unsigned int value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, long value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, unsigned long value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, long long value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, unsigned long long value)
{
    addNumber(f, value);
}
void add(UArgFormat& f, unsigned char value)
{
    addNumber(f, static_cast<unsigned int>(value));
}
void add(UArgFormat& f, char value)
{
    // A NUL char gives an empty argument; any other char gives one character.
    f.arg(&value, value != '\0' ? 1 : 0);
}
void add(UArgFormat& f, bool value)
{
    f.arg(value ? "true" : "false");
}
void add(UArgFormat& f, const char* value)
{
    f.arg(value);
}
void add(UArgFormat& f, const CString& value)
{
    // Going through const char* cuts the value at its first NUL, unlike arg(const CString&), which
    // uses the full length.
    f.arg(static_cast<const char*>(value));
}
void add(UArgFormat& f, const std::string& value)
{
    // c_str() likewise stops at the first embedded NUL.
    f.arg(value.c_str());
}

void add(UArgFormat& f, const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    // The value is converted to UTF-8 and cut at the first NUL.
    addUpToNul(f, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void add(UArgFormat& f, const QUrl& value)
{
    const QByteArray bytes = value.toString().toUtf8();
    addUpToNul(f, bytes.constData(), static_cast<size_t>(bytes.size()));
}

void add(UArgFormat& f, const UArgFormat& value)
{
    // Copy first: the text may live in a block that f is about to change.
    const CString text(value.str());
    // The argument now lives in its own block, so f can edit its format without moving it.
    f.arg(static_cast<const char*>(text));
}

} // namespace uargformat_detail
