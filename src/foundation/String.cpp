/*
 * Implements a reference-counted, copy-on-write string, along with assertion and trace reporting.
 * Each CString holds only m_pchData, which points just past a CStringData header (count, length,
 * allocated room); NewBlock makes both in one allocation, and empty strings point at the shared
 * nil block. Copies share a block and raise its count. The methods that change characters first
 * get a block of their own through CopyBeforeWrite, AllocBeforeWrite, GetBuffer or a fresh
 * NewBlock, and they release the old block only after its bytes are copied. A count of -1 marks a
 * locked buffer, which is copied instead of shared, and traceFlags steers reports to syslog and
 * stdout.
 */
#include "foundation/String.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <syslog.h>
#include <unistd.h>

namespace {

// The longest text accepted: one below the largest int, so the length plus the terminating NUL
// still fits in an int.
const int64_t kMaxLength = 0x7FFFFFFE;

// The shared empty string: header followed directly by its NUL.
struct NilBlock {
    CStringData header;
    char text[8];
};
// Count -1 and both lengths 0. Release and the other routines recognise this block by its address,
// so it is never freed and never written past its NUL.
NilBlock s_nilBlock = {{{-1}, 0, 0}, {0}};

int clampStart(int nStart)
{
    return nStart < 0 ? 0 : nStart;
}

} // namespace

CStringData* const afxDataNil = &s_nilBlock.header;
const char afxChNil[1] = {'\0'};

// Bit 1 sends traces to stdout and bit 2 to syslog, so the default 2 means syslog only. It is
// loaded atomically on each call, so another thread may change it at any time.
std::atomic<unsigned int> traceFlags{2};

// ---------------------------------------------------------------------------
// Consistency-check support

bool AfxIsValidString(LPCTSTR lpsz, bool)
{
    return lpsz != nullptr;
}

bool AfxIsValidAddress(const void* lp, int, bool)
{
    return lp != nullptr;
}

// Reports the failure and returns, so an assertion failure never stops the process. With both bits
// set, the message goes to syslog at LOG_INFO and then through debugTrace, which also sends it to
// syslog at LOG_DEBUG.
void ReportAssertFailure(const char* expression, const char* file, unsigned int line, const char* function)
{
    const unsigned int flags = traceFlags.load();
    if (flags & 2)
        syslog(LOG_INFO, "%s:%u: %s\nAssertion '%s' failed, continuing...\n", file, line, function, expression);
    if (flags & 1)
        debugTrace("%s:%u: %s\nAssertion '%s' failed, continuing...\n", file, line, function, expression);
}

// Prefixes the process id, for example "[ 123] " for pid 123, and formats into a 10 KiB stack
// buffer, so longer messages are cut. Returns 0 in every case.
int debugTrace(const char* format, ...)
{
    const unsigned int flags = traceFlags.load();
    if (flags == 0)
        return 0;
    const size_t kSize = 10240;
    char buffer[kSize];
    // Zeroing first means the buffer stays terminated after the prefix even if formatting writes
    // nothing.
    std::memset(buffer, 0, kSize);
    int prefix = std::snprintf(buffer, kSize, "[%4d] ", static_cast<int>(getpid()));
    if (prefix < 0)
        prefix = 0;
    if (format != nullptr && static_cast<size_t>(prefix) < kSize) {
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buffer + prefix, kSize - prefix, format, args);
        va_end(args);
        if (n < 0)
            buffer[kSize - 1] = '\0';
    }
    if (flags & 2)
        syslog(LOG_DEBUG, "%s", buffer);
    if (flags & 1) {
        std::fputs(buffer, stdout);
        std::fflush(stdout);
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Core

CStringData* CString::NewBlock(int nLen)
{
    // A block with no spare room: the allocated capacity equals the length.
    return NewBlock(nLen, nLen);
}

// One allocation holds the header, nAlloc characters and one terminator byte. The caller owns the
// single reference and must fill the first nLen characters. For example, nLen 3 with nAlloc 4
// takes sizeof(CStringData) + 5 bytes, with the NUL at index 3.
CStringData* CString::NewBlock(int nLen, int nAlloc)
{
    char* raw = new char[sizeof(CStringData) + static_cast<size_t>(nAlloc) + 1];
    CStringData* pData = new (raw) CStringData;
    pData->nRefs.store(1);
    pData->nDataLength = nLen;
    pData->nAllocLength = nAlloc;
    pData->data()[nLen] = '\0';
    return pData;
}

void CString::Init()
{
    // Points at the shared empty block without touching any count, so the old block must already
    // be released, or there must be none yet, as in a constructor.
    m_pchData = afxDataNil->data();
}

void CString::AllocBuffer(int nLen)
{
    UASSERT_TEXT(nLen >= 0, "nLen >= 0");
    UASSERT_TEXT(nLen <= 0x7fffffff - 1, "nLen <= 0x7fffffff-1");
    // A zero or over-long request leaves the string empty instead of allocating, which is why
    // callers check for afxDataNil before copying.
    if (nLen <= 0 || nLen > kMaxLength) {
        Init();
        return;
    }
    m_pchData = NewBlock(nLen)->data();
}

void CString::FreeBlock(CStringData* pData)
{
    // Undoes NewBlock: the header is destroyed in place and the char array it was built in is
    // freed.
    pData->~CStringData();
    delete[] reinterpret_cast<char*>(pData);
}

void CString::Release(CStringData* pData)
{
    if (pData == afxDataNil)
        return;
    UASSERT_TEXT(pData->nRefs.load() != 0, "pData->nRefs != 0");
    // fetch_sub returns the old count, so old minus one is the count left after this release. At 0
    // this holder was the last one and the block is freed; a count of 2, for example, drops to 1
    // and the block stays. A locked block (-1) gives -2 and is freed too.
    if (pData->nRefs.fetch_sub(1, std::memory_order_acq_rel) - 1 <= 0)
        FreeBlock(pData);
}

void CString::Release()
{
    CStringData* pData = GetData();
    if (pData != afxDataNil) {
        UASSERT_TEXT(pData->nRefs.load() != 0, "GetData()->nRefs != 0");
        Release(pData);
        // The string becomes empty, so it never points into a block it no longer holds.
        Init();
    }
}

// Gives this string a block of its own before its characters change. A shared block (count above
// 1) is copied together with its NUL, and the copy has no spare room. A locked block, or one held
// by this string alone, is kept.
void CString::CopyBeforeWrite()
{
    CStringData* pData = GetData();
    if (pData->nRefs.load() > 1) {
        // Copy first, release afterwards: once our reference is gone another
        // holder may free the block at any moment.
        const int nLen = pData->nDataLength;
        CStringData* pNew = NewBlock(nLen);
        std::memcpy(pNew->data(), pData->data(), static_cast<size_t>(nLen) + 1);
        m_pchData = pNew->data();
        Release(pData);
    }
    UASSERT_TEXT(GetData()->nRefs.load() <= 1, "GetData()->nRefs <= 1");
}

void CString::AllocBeforeWrite(int nLen)
{
    // Used when the old characters will be overwritten anyway. A shared or too small block is
    // dropped without copying its text; the block that replaces it has length nLen, or is the
    // empty block when nLen is 0.
    if (GetData()->nRefs.load() > 1 || nLen > GetData()->nAllocLength) {
        Release();
        AllocBuffer(nLen);
    }
    UASSERT_TEXT(GetData()->nRefs.load() <= 1, "GetData()->nRefs <= 1");
}

void CString::AllocCopy(CString& dest, int nCopyLen, int nCopyIndex, int nExtraLen) const
{
    // The sum is taken in 64 bits so two large ints cannot wrap. Any length over kMaxLength is
    // capped at kMaxLength + 1, which AllocBuffer refuses, so dest is left empty.
    const int64_t nNewLen = static_cast<int64_t>(nCopyLen) + nExtraLen;
    if (nNewLen <= 0) {
        dest.Init();
        return;
    }
    dest.AllocBuffer(static_cast<int>(std::min<int64_t>(nNewLen, kMaxLength + 1)));
    // dest is empty when the allocation was refused. The nExtraLen characters after the copied
    // part are left for the caller to fill.
    if (dest.GetData() != afxDataNil && nCopyLen > 0)
        std::memcpy(dest.m_pchData, m_pchData + nCopyIndex, static_cast<size_t>(nCopyLen));
}

void CString::AssignCopy(int nSrcLen, LPCTSTR lpszSrcData)
{
    if (nSrcLen < 0)
        nSrcLen = 0;
    CStringData* pData = GetData();
    // A new block is needed only when ours is shared or too small. Otherwise the text is written
    // into our own block, which keeps its spare room.
    if (pData->nRefs.load() > 1 || nSrcLen > pData->nAllocLength) {
        // The source may lie inside our own block: copy before releasing it.
        if (nSrcLen == 0) {
            Release();
            return;
        }
        CStringData* pNew = NewBlock(nSrcLen);
        std::memcpy(pNew->data(), lpszSrcData, static_cast<size_t>(nSrcLen));
        m_pchData = pNew->data();
        Release(pData);
    } else {
        if (pData == afxDataNil)
            return; // nSrcLen is 0 here
        if (nSrcLen > 0 && lpszSrcData != m_pchData)
            std::memmove(m_pchData, lpszSrcData, static_cast<size_t>(nSrcLen));
        pData->nDataLength = nSrcLen;
        m_pchData[nSrcLen] = '\0';
    }
    UASSERT_TEXT(GetData()->nRefs.load() <= 1, "GetData()->nRefs <= 1");
}

void CString::ConcatCopy(int nSrc1Len, LPCTSTR lpszSrc1Data, int nSrc2Len, LPCTSTR lpszSrc2Data)
{
    // m_pchData is replaced without releasing it; the operator+ overloads call this on a new,
    // empty string. A total of zero leaves that string empty.
    const int64_t nNewLen = static_cast<int64_t>(nSrc1Len) + nSrc2Len;
    if (nNewLen == 0)
        return;
    // A negative total can only come from a negative length argument. Both cases assert and leave
    // the string as it was.
    if (nNewLen > kMaxLength || nNewLen < 0) {
        UASSERT_TEXT(false, "nLen <= 0x7fffffff-1");
        return;
    }
    CStringData* pNew = NewBlock(static_cast<int>(nNewLen));
    if (nSrc1Len > 0)
        std::memcpy(pNew->data(), lpszSrc1Data, static_cast<size_t>(nSrc1Len));
    if (nSrc2Len > 0)
        std::memcpy(pNew->data() + nSrc1Len, lpszSrc2Data, static_cast<size_t>(nSrc2Len));
    m_pchData = pNew->data();
}

void CString::ConcatInPlace(int nSrcLen, LPCTSTR lpszSrcData)
{
    if (nSrcLen <= 0)
        return;
    CStringData* pData = GetData();
    // The sum is taken in 64 bits, so a long text plus a long append cannot wrap. Anything over
    // kMaxLength is dropped after the assertion.
    const int64_t nNewLen = static_cast<int64_t>(pData->nDataLength) + nSrcLen;
    if (nNewLen > kMaxLength) {
        UASSERT_TEXT(false, "nLen <= 0x7fffffff-1");
        return;
    }
    if (pData->nRefs.load() > 1 || nNewLen > pData->nAllocLength) {
        // Texts built by appends in a loop would copy themselves at every
        // append: a new block gets room for half as much again, so n appends
        // cost amortised linear time.
        const int nAlloc = static_cast<int>(std::min<int64_t>(kMaxLength, nNewLen + nNewLen / 2));
        // Example: 10 characters plus 6 gives length 16 and room for 24, so later appends
        // totalling up to 8 more characters fit in place.
        CStringData* pNew = NewBlock(static_cast<int>(nNewLen), nAlloc);
        std::memcpy(pNew->data(), m_pchData, static_cast<size_t>(pData->nDataLength));
        std::memcpy(pNew->data() + pData->nDataLength, lpszSrcData, static_cast<size_t>(nSrcLen));
        m_pchData = pNew->data();
        // The release comes after both copies, because the appended source may be this very
        // string, as in s += s.
        Release(pData);
    } else {
        // memmove copes with a source that overlaps the destination.
        std::memmove(m_pchData + pData->nDataLength, lpszSrcData, static_cast<size_t>(nSrcLen));
        pData->nDataLength += nSrcLen;
        UASSERT_TEXT(pData->nDataLength <= pData->nAllocLength, "GetData()->nDataLength <= GetData()->nAllocLength");
        m_pchData[pData->nDataLength] = '\0';
    }
}

// ---------------------------------------------------------------------------
// Construction and assignment

CString::CString()
{
    Init();
}

// The copy gets no spare room. A zero-length source leaves this string on the shared empty block.
void CString::CopyLockedOrEmpty(const CString& stringSrc)
{
    CStringData* pSrc = stringSrc.GetData();
    UASSERT_TEXT(pSrc->nRefs.load() != 0, "stringSrc.GetData()->nRefs != 0");
    // Locked or empty source: take an own copy of all its characters.
    Init();
    const int nLen = pSrc->nDataLength;
    if (nLen > 0) {
        AllocBuffer(nLen);
        std::memcpy(m_pchData, stringSrc.m_pchData, static_cast<size_t>(nLen));
    }
}

CString::CString(LPCTSTR lpsz)
{
    Init();
    // Lengths over kMaxLength become kMaxLength + 1, which AllocBuffer refuses, so an over-long C
    // string yields an empty CString rather than a cut one.
    const size_t nLen = lpsz != nullptr ? std::strlen(lpsz) : 0;
    if (nLen != 0) {
        AllocBuffer(static_cast<int>(std::min<size_t>(nLen, kMaxLength + 1)));
        if (GetData() != afxDataNil)
            std::memcpy(m_pchData, lpsz, static_cast<size_t>(GetLength()));
    }
}

CString::CString(char ch, int nRepeat)
{
    Init();
    if (nRepeat >= 1) {
        // Counts of zero or less give an empty string, and a count over kMaxLength is refused by
        // AllocBuffer.
        AllocBuffer(nRepeat);
        if (GetData() != afxDataNil)
            std::memset(m_pchData, ch, static_cast<size_t>(GetLength()));
    }
}

CString::CString(LPCSTR lpch, int nLength)
{
    Init();
    // A null pointer with a non-zero length asserts and gives an empty string. A negative length
    // is refused by AllocBuffer.
    if (nLength != 0) {
        UASSERT_TEXT(AfxIsValidAddress(lpch, nLength, false), "AfxIsValidAddress(lpch, nLength, false)");
        if (lpch == nullptr)
            return;
        AllocBuffer(nLength);
        if (GetData() != afxDataNil)
            std::memcpy(m_pchData, lpch, static_cast<size_t>(nLength));
    }
}

// A null text takes the fallback, which may itself be null and then gives empty. A length below 1
// reads up to the first NUL; any other length reads at most that many characters. For example,
// ("abcdef", 3) gives "abc" and ("ab", 10) gives "ab".
CString::CString(const char* text, int length, const char* fallback)
{
    Init();
    if (text == nullptr) {
        *this = fallback;
        return;
    }
    // strnlen never reads past the first NUL, so a length beyond the text is harmless.
    const size_t n = length < 1 ? std::strlen(text) : strnlen(text, static_cast<size_t>(length));
    if (n > 0)
        AssignCopy(static_cast<int>(std::min<size_t>(n, kMaxLength)), text);
}

// maxLength 0 means no limit. Either way the copy stops at the first NUL.
CString::CString(const char* text, size_t maxLength)
{
    Init();
    if (text == nullptr)
        return;
    const size_t n = maxLength == 0 ? std::strlen(text) : strnlen(text, maxLength);
    if (n > 0)
        AssignCopy(static_cast<int>(std::min<size_t>(n, kMaxLength)), text);
}

const CString& CString::operator=(const CString& stringSrc)
{
    // Equal pointers mean the same block, two empty strings included, so there is nothing to
    // change.
    if (m_pchData == stringSrc.m_pchData)
        return *this;
    CStringData* pData = GetData();
    CStringData* pSrc = stringSrc.GetData();
    // A locked block (count -1) is never shared: a locked target is overwritten in place and a
    // locked source is copied. The shared empty block also has count -1, so an empty source takes
    // the AssignCopy path, and the assertion below holds. Otherwise the target drops its own block
    // and shares the source's, raising its count.
    if ((pData->nRefs.load() < 0 && pData != afxDataNil) || pSrc->nRefs.load() < 0) {
        AssignCopy(pSrc->nDataLength, stringSrc.m_pchData);
    } else {
        Release();
        UASSERT_TEXT(pSrc != afxDataNil, "stringSrc.GetData() != afxDataNil");
        m_pchData = stringSrc.m_pchData;
        pSrc->nRefs.fetch_add(1);
    }
    return *this;
}

const CString& CString::operator=(LPCTSTR lpsz)
{
    UASSERT_TEXT(lpsz == nullptr || AfxIsValidString(lpsz, false), "lpsz == __null || AfxIsValidString(lpsz, false)");
    // Assigning our own buffer pointer changes nothing. A pointer into the middle of our text is
    // handled by the memmove in AssignCopy.
    if (lpsz == m_pchData)
        return *this;
    const size_t nLen = lpsz != nullptr ? std::strlen(lpsz) : 0;
    AssignCopy(static_cast<int>(std::min<size_t>(nLen, kMaxLength)), lpsz);
    return *this;
}

const CString& CString::operator=(char ch)
{
    // Assigning '\0' gives a one-character string that holds a NUL, with length 1.
    AssignCopy(1, &ch);
    return *this;
}

// ---------------------------------------------------------------------------
// Concatenation

CString operator+(const CString& string1, const CString& string2)
{
    // Both operands are copied into one new block of exactly the combined length; neither operand
    // changes. An empty result stays on the shared empty block.
    CString s;
    s.ConcatCopy(string1.GetLength(), string1.m_pchData, string2.GetLength(), string2.m_pchData);
    return s;
}

CString operator+(const CString& string, LPCTSTR lpsz)
{
    UASSERT_TEXT(lpsz == nullptr || AfxIsValidString(lpsz, false), "lpsz == __null || AfxIsValidString(lpsz, false)");
    CString s;
    // A null C string counts as empty, so s + nullptr is a copy of s's text.
    const int n = lpsz != nullptr ? static_cast<int>(std::min<size_t>(std::strlen(lpsz), kMaxLength)) : 0;
    s.ConcatCopy(string.GetLength(), string.m_pchData, n, lpsz);
    return s;
}

CString operator+(LPCTSTR lpsz, const CString& string)
{
    UASSERT_TEXT(lpsz == nullptr || AfxIsValidString(lpsz, false), "lpsz == __null || AfxIsValidString(lpsz, false)");
    CString s;
    const int n = lpsz != nullptr ? static_cast<int>(std::min<size_t>(std::strlen(lpsz), kMaxLength)) : 0;
    s.ConcatCopy(n, lpsz, string.GetLength(), string.m_pchData);
    return s;
}

CString operator+(const CString& string, char ch)
{
    CString s;
    s.ConcatCopy(string.GetLength(), string.m_pchData, 1, &ch);
    return s;
}

CString operator+(char ch, const CString& string)
{
    CString s;
    s.ConcatCopy(1, &ch, string.GetLength(), string.m_pchData);
    return s;
}

const CString& CString::operator+=(LPCTSTR lpsz)
{
    UASSERT_TEXT(lpsz == nullptr || AfxIsValidString(lpsz, false), "lpsz == __null || AfxIsValidString(lpsz, false)");
    // A null pointer appends nothing.
    if (lpsz != nullptr)
        ConcatInPlace(static_cast<int>(std::min<size_t>(std::strlen(lpsz), kMaxLength)), lpsz);
    return *this;
}

const CString& CString::operator+=(const CString& string)
{
    ConcatInPlace(string.GetLength(), string.m_pchData);
    return *this;
}

const CString& CString::operator+=(char ch)
{
    // Appending '\0' is ignored, unlike assigning '\0'.
    if (ch != '\0')
        ConcatInPlace(1, &ch);
    return *this;
}

// ---------------------------------------------------------------------------
// Comparison

int CString::Compare(LPCTSTR lpsz) const
{
    // strcmp stops at the first NUL, so text after an embedded NUL never takes part in the
    // comparison. A null pointer compares as the empty string.
    return std::strcmp(m_pchData, lpsz != nullptr ? lpsz : "");
}

bool operator==(const CString& s1, const CString& s2)
{
    return s1.Compare(s2) == 0;
}
bool operator==(const CString& s1, LPCTSTR s2)
{
    return s1.Compare(s2) == 0;
}
bool operator==(LPCTSTR s1, const CString& s2)
{
    return s2.Compare(s1) == 0;
}
bool operator!=(const CString& s1, const CString& s2)
{
    return s1.Compare(s2) != 0;
}
bool operator!=(const CString& s1, LPCTSTR s2)
{
    return s1.Compare(s2) != 0;
}
bool operator<(const CString& s1, const CString& s2)
{
    return s1.Compare(s2) < 0;
}

// ---------------------------------------------------------------------------
// Buffer access and locking

LPTSTR CString::GetBuffer(int nMinBufLength)
{
    // Returns a writable buffer of at least nMinBufLength characters plus a NUL, held by this
    // string alone. The old text and length are kept. Writes through the pointer do not change the
    // length until ReleaseBuffer.
    UASSERT_TEXT(nMinBufLength >= 0, "nMinBufLength >= 0");
    if (nMinBufLength < 0)
        nMinBufLength = 0;
    CStringData* pData = GetData();
    if (pData->nRefs.load() > 1 || nMinBufLength > pData->nAllocLength) {
        const int nOldLen = pData->nDataLength;
        // The buffer never shrinks below the current length: GetBuffer(2) on a shared 5-character
        // string, for example, makes a 5-character copy.
        const int nNewLen = std::max(nMinBufLength, nOldLen);
        if (nNewLen > kMaxLength) {
            UASSERT_TEXT(false, "nLen <= 0x7fffffff-1");
        } else {
            CStringData* pNew = NewBlock(nNewLen);
            std::memcpy(pNew->data(), pData->data(), static_cast<size_t>(nOldLen) + 1);
            pNew->nDataLength = nOldLen;
            m_pchData = pNew->data();
            Release(pData);
        }
    }
    UASSERT_TEXT(GetData()->nRefs.load() <= 1, "GetData()->nRefs <= 1");
    UASSERT_TEXT(m_pchData != nullptr, "m_pchData != __null");
    return m_pchData;
}

// Passing -1 measures the text up to the first NUL within the allocated room. After writing "abc"
// into a 10-character buffer, for example, the length becomes 3.
void CString::ReleaseBuffer(int nNewLength)
{
    CopyBeforeWrite();
    CStringData* pData = GetData();
    if (nNewLength == -1)
        nNewLength = static_cast<int>(strnlen(m_pchData, static_cast<size_t>(pData->nAllocLength)));
    UASSERT_TEXT(nNewLength <= pData->nAllocLength, "nNewLength <= GetData()->nAllocLength");
    // Never write outside the block, whatever the caller claims.
    nNewLength = std::max(0, std::min(nNewLength, pData->nAllocLength));
    // The shared empty block keeps length 0.
    if (pData == afxDataNil)
        return;
    pData->nDataLength = nNewLength;
    m_pchData[nNewLength] = '\0';
}

// The length is set before the caller writes anything. Characters past the old text are not
// initialised by this method.
LPTSTR CString::GetBufferSetLength(int nNewLength)
{
    UASSERT_TEXT(nNewLength >= 0, "nNewLength >= 0");
    if (nNewLength < 0)
        nNewLength = 0;
    GetBuffer(nNewLength);
    CStringData* pData = GetData();
    if (pData != afxDataNil) {
        nNewLength = std::min(nNewLength, pData->nAllocLength);
        pData->nDataLength = nNewLength;
        m_pchData[nNewLength] = '\0';
    }
    return m_pchData;
}

// Moves the text into a block with no spare room, so an empty text with spare room ends up on the
// shared empty block. The old block is released only after its bytes have been copied.
void CString::FreeExtra()
{
    CStringData* pData = GetData();
    UASSERT_TEXT(pData->nDataLength <= pData->nAllocLength, "GetData()->nDataLength <= GetData()->nAllocLength");
    if (pData->nDataLength != pData->nAllocLength) {
        Init();
        if (pData->nDataLength > 0) {
            CStringData* pNew = NewBlock(pData->nDataLength);
            std::memcpy(pNew->data(), pData->data(), static_cast<size_t>(pData->nDataLength));
            m_pchData = pNew->data();
        }
        Release(pData);
    }
    UASSERT_TEXT(m_pchData[GetData()->nDataLength] == '\0', "m_pchData[GetData()->nDataLength] == '\\0'");
}

// Count -1 marks the block as private: assignment then copies it instead of sharing, and Empty
// truncates it instead of releasing it. The shared empty block is never marked.
LPTSTR CString::LockBuffer()
{
    LPTSTR lpsz = GetBuffer(0);
    if (GetData() != afxDataNil)
        GetData()->nRefs.store(-1);
    return lpsz;
}

// The count goes back to 1, so later assignments may share the block again.
void CString::UnlockBuffer()
{
    UASSERT_TEXT(GetData()->nRefs.load() == -1, "GetData()->nRefs == -1");
    if (GetData() != afxDataNil)
        GetData()->nRefs.store(1);
}

// A locked block is kept and cut to length 0 by assigning the empty text. An unlocked block is
// released in favour of the shared empty block.
void CString::Empty()
{
    if (GetData()->nDataLength == 0)
        return;
    if (GetData()->nRefs.load() >= 0)
        Release();
    else
        *this = afxChNil;
    UASSERT_TEXT(GetData()->nDataLength == 0, "GetData()->nDataLength == 0");
    UASSERT_TEXT(GetData()->nRefs.load() < 0 || GetData()->nAllocLength == 0,
                 "GetData()->nRefs < 0 || GetData()->nAllocLength == 0");
}

// Zeroes the characters through a volatile pointer, so the stores are not treated as dead.
// GetBuffer first gives this string a private block, so another string sharing the old block keeps
// its text. Returns 1.
int wipeString(CString& text)
{
    const int nLen = text.GetLength();
    if (nLen > 0) {
        char* p = text.GetBuffer(nLen);
        volatile char* v = p;
        for (int i = 0; i < nLen; ++i)
            v[i] = '\0';
        // ReleaseBuffer now measures length 0, so the Empty that follows returns at once and the
        // zeroed block stays with this string.
        text.ReleaseBuffer();
    }
    text.Empty();
    return 1;
}

// ---------------------------------------------------------------------------
// Access, search and extraction

char CString::GetAt(int nIndex) const
{
    // Indexes out of range, negative ones included, give '\0' after the assertion instead of
    // reading outside the text.
    UASSERT_TEXT(nIndex < GetData()->nDataLength, "nIndex < GetData()->nDataLength");
    if (nIndex < 0 || nIndex >= GetData()->nDataLength)
        return '\0';
    return m_pchData[nIndex];
}

char CString::operator[](int nIndex) const
{
    UASSERT_TEXT(nIndex >= 0, "nIndex >= 0");
    UASSERT_TEXT(nIndex < GetData()->nDataLength, "nIndex < GetData()->nDataLength");
    if (nIndex < 0 || nIndex >= GetData()->nDataLength)
        return '\0';
    return m_pchData[nIndex];
}

void CString::SetAt(int nIndex, char ch)
{
    UASSERT_TEXT(nIndex >= 0, "nIndex >= 0");
    UASSERT_TEXT(nIndex < GetData()->nDataLength, "nIndex < GetData()->nDataLength");
    if (nIndex < 0 || nIndex >= GetData()->nDataLength)
        return;
    // The copy happens only after the index check, so a rejected write never unshares the block.
    CopyBeforeWrite();
    m_pchData[nIndex] = ch;
}

int CString::Find(char ch) const
{
    // strchr also finds the terminating NUL: Find('\0') gives the index of the first NUL, which is
    // the length for text without embedded NULs.
    const char* p = std::strchr(m_pchData, ch);
    return p == nullptr ? -1 : static_cast<int>(p - m_pchData);
}

int CString::Find(char ch, int nStart) const
{
    nStart = clampStart(nStart);
    // A start equal to the length is allowed; it searches the empty tail.
    if (nStart > GetLength())
        return -1;
    const char* p = std::strchr(m_pchData + nStart, ch);
    return p == nullptr ? -1 : static_cast<int>(p - m_pchData);
}

int CString::Find(LPCTSTR lpszSub) const
{
    return Find(lpszSub, 0);
}

int CString::Find(LPCTSTR lpszSub, int nStart) const
{
    UASSERT_TEXT(AfxIsValidString(lpszSub, false), "AfxIsValidString(lpszSub, false)");
    if (lpszSub == nullptr)
        return -1;
    nStart = clampStart(nStart);
    if (nStart > GetLength())
        return -1;
    // strstr stops at the first NUL, so a match after an embedded NUL is not found.
    const char* p = std::strstr(m_pchData + nStart, lpszSub);
    return p == nullptr ? -1 : static_cast<int>(p - m_pchData);
}

int CString::FindOneOf(LPCTSTR lpszCharSet, int nStart) const
{
    UASSERT_TEXT(AfxIsValidString(lpszCharSet, false), "AfxIsValidString(lpszCharSet, false)");
    if (lpszCharSet == nullptr)
        return -1;
    nStart = clampStart(nStart);
    // Unlike Find, a start equal to the length returns -1 straight away.
    if (nStart >= GetLength())
        return -1;
    const char* p = std::strpbrk(m_pchData + nStart, lpszCharSet);
    return p == nullptr ? -1 : static_cast<int>(p - m_pchData);
}

int CString::ReverseFind(char ch) const
{
    const char* p = std::strrchr(m_pchData, ch);
    return p == nullptr ? -1 : static_cast<int>(p - m_pchData);
}

// Arguments are clamped rather than rejected: on "hello", Mid(3, 10) gives "lo" and Mid(9, 2)
// gives empty. Asking for the whole range returns a copy that shares this string's block.
CString CString::Mid(int nFirst, int nCount) const
{
    const int nLen = GetLength();
    if (nFirst < 0)
        nFirst = 0;
    if (nCount < 0)
        nCount = 0;
    if (nFirst > nLen)
        nCount = 0;
    else if (nCount > nLen - nFirst)
        nCount = nLen - nFirst;
    if (nFirst == 0 && nCount == nLen)
        return *this;
    CString dest;
    AllocCopy(dest, nCount, nFirst, 0);
    return dest;
}

CString CString::Mid(int nFirst) const
{
    const int nLen = GetLength();
    const int nFrom = nFirst < 0 ? 0 : nFirst;
    // Example: Mid(-2) starts at 0 and gives the whole text.
    return Mid(nFrom, nFrom > nLen ? 0 : nLen - nFrom);
}

CString CString::Left(int nCount) const
{
    const int nLen = GetLength();
    if (nCount < 0)
        nCount = 0;
    // Asking for the whole length or more shares this string's block instead of copying it.
    if (nCount >= nLen)
        return *this;
    CString dest;
    AllocCopy(dest, nCount, 0, 0);
    return dest;
}

CString CString::Right(int nCount) const
{
    const int nLen = GetLength();
    if (nCount < 0)
        nCount = 0;
    if (nCount >= nLen)
        return *this;
    CString dest;
    // Example: Right(2) on "hello" copies from index 3, giving "lo".
    AllocCopy(dest, nCount, nLen - nCount, 0);
    return dest;
}

CString CString::SpanIncluding(LPCTSTR lpszCharSet) const
{
    UASSERT_TEXT(AfxIsValidString(lpszCharSet, false), "AfxIsValidString(lpszCharSet, false)");
    if (lpszCharSet == nullptr)
        return CString();
    // Keeps the longest prefix made only of characters in the set: "123ab" with "0123456789" gives
    // "123". A null set gives empty.
    return Left(static_cast<int>(std::strspn(m_pchData, lpszCharSet)));
}

CString CString::SpanExcluding(LPCTSTR lpszCharSet) const
{
    UASSERT_TEXT(AfxIsValidString(lpszCharSet, false), "AfxIsValidString(lpszCharSet, false)");
    // A null set excludes nothing, so the whole text is returned. Otherwise the result is the
    // prefix before the first character found in the set.
    if (lpszCharSet == nullptr)
        return *this;
    return Left(static_cast<int>(std::strcspn(m_pchData, lpszCharSet)));
}

// ---------------------------------------------------------------------------
// Modification in place

int CString::Replace(char chOld, char chNew)
{
    if (chOld == chNew)
        return 0;
    int nCount = 0;
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) {
        if (m_pchData[i] == chOld) {
            // The block is unshared only at the first match, so a text with no matches stays
            // shared.
            if (nCount == 0)
                CopyBeforeWrite();
            m_pchData[i] = chNew;
            ++nCount;
        }
    }
    return nCount;
}

// Makes two passes over the same segments: the first counts matches to size the result, the second
// rewrites in place. Matches do not overlap: "aaa" with "aa" counts one. Returns the count. A null
// or empty old text replaces nothing, and a null new text deletes each match.
int CString::Replace(LPCTSTR lpszOld, LPCTSTR lpszNew)
{
    if (lpszOld == nullptr || *lpszOld == '\0')
        return 0;
    if (lpszNew == nullptr)
        lpszNew = "";
    const int64_t nSourceLen = static_cast<int64_t>(std::strlen(lpszOld));
    const int64_t nReplacementLen = static_cast<int64_t>(std::strlen(lpszNew));

    // Count the matches segment by segment (the text may hold NULs).
    int nCount = 0;
    const int nOldLength = GetLength();
    {
        int64_t pos = 0;
        while (pos < nOldLength) {
            const char* seg = m_pchData + pos;
            const char* target = std::strstr(seg, lpszOld);
            if (target != nullptr) {
                ++nCount;
                pos = (target - m_pchData) + nSourceLen;
            } else {
                // When a segment has no match, the scan skips past its NUL to the next segment.
                pos += static_cast<int64_t>(std::strlen(seg)) + 1;
            }
        }
    }
    if (nCount == 0)
        return 0;

    // Example: "a-b-c" with "-" replaced by "--" gives 5 + (2 - 1) * 2 = 7.
    const int64_t nNewLength = nOldLength + (nReplacementLen - nSourceLen) * nCount;
    if (nNewLength > kMaxLength) {
        UASSERT_TEXT(false, "nLen <= 0x7fffffff-1");
        return 0;
    }
    // After this the block is private, so only growth past the spare room needs the new block
    // below.
    CopyBeforeWrite();
    CStringData* pData = GetData();
    if (pData->nRefs.load() > 1 || pData->nAllocLength < nNewLength) {
        // The new block has room for the final length. The old text and its NUL are copied in and
        // then rewritten in place.
        CStringData* pNew = NewBlock(static_cast<int>(std::max<int64_t>(nNewLength, nOldLength)));
        std::memcpy(pNew->data(), m_pchData, static_cast<size_t>(nOldLength) + 1);
        pNew->nDataLength = nOldLength;
        m_pchData = pNew->data();
        Release(pData);
    }

    // Replace left to right; the end moves as the text grows or shrinks.
    int64_t nLength = nOldLength;
    int64_t pos = 0;
    while (pos < nLength) {
        char* seg = m_pchData + pos;
        char* target = std::strstr(seg, lpszOld);
        if (target != nullptr) {
            const int64_t tpos = target - m_pchData;
            const int64_t nBalance = nLength - (tpos + nSourceLen);
            // The rest of the text, without its NUL, is shifted to open or close the gap before
            // the replacement is written. The NUL is set again at the new end.
            std::memmove(target + nReplacementLen, target + nSourceLen, static_cast<size_t>(nBalance));
            std::memcpy(target, lpszNew, static_cast<size_t>(nReplacementLen));
            nLength += nReplacementLen - nSourceLen;
            m_pchData[nLength] = '\0';
            // The scan resumes after the inserted text, so a replacement that contains the old
            // text is not matched again.
            pos = tpos + nReplacementLen;
        } else {
            pos += static_cast<int64_t>(std::strlen(seg)) + 1;
        }
    }
    UASSERT_TEXT(m_pchData[nNewLength] == '\0', "m_pchData[nNewLength] == '\\0'");
    GetData()->nDataLength = static_cast<int>(nNewLength);
    return nCount;
}

void CString::TrimLeft()
{
    // The block is unshared even when there is nothing to trim. The cast to unsigned char keeps
    // bytes above 127 from reaching isspace as negative values.
    CopyBeforeWrite();
    if (GetLength() == 0)
        return;
    const char* lpsz = m_pchData;
    while (std::isspace(static_cast<unsigned char>(*lpsz)))
        ++lpsz;
    if (lpsz != m_pchData) {
        const int nDataLength = GetLength() - static_cast<int>(lpsz - m_pchData);
        // The +1 moves the NUL along with the text.
        std::memmove(m_pchData, lpsz, static_cast<size_t>(nDataLength) + 1);
        GetData()->nDataLength = nDataLength;
    }
}

// lpszLast marks the start of the current run of whitespace, and any other character resets it. At
// the end it points at the trailing run, if any: "a b  " is cut at index 3, for example, giving "a
// b".
void CString::TrimRight()
{
    CopyBeforeWrite();
    if (GetLength() == 0)
        return;
    char* lpsz = m_pchData;
    char* lpszLast = nullptr;
    // The scan stops at the first NUL, so characters after an embedded NUL are not examined.
    while (*lpsz != '\0') {
        if (std::isspace(static_cast<unsigned char>(*lpsz))) {
            if (lpszLast == nullptr)
                lpszLast = lpsz;
        } else {
            lpszLast = nullptr;
        }
        ++lpsz;
    }
    if (lpszLast != nullptr) {
        *lpszLast = '\0';
        GetData()->nDataLength = static_cast<int>(lpszLast - m_pchData);
    }
}

void CString::MakeUpper()
{
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_pchData[i]);
        // Works byte by byte in the current C locale; the unsigned char value keeps bytes above
        // 127 valid for islower.
        if (std::islower(c))
            m_pchData[i] = static_cast<char>(std::toupper(c));
    }
}

void CString::MakeLower()
{
    CopyBeforeWrite();
    const int nLen = GetLength();
    for (int i = 0; i < nLen; ++i) {
        const unsigned char c = static_cast<unsigned char>(m_pchData[i]);
        if (std::isupper(c))
            m_pchData[i] = static_cast<char>(std::tolower(c));
    }
}

void CString::MakeReverse()
{
    CopyBeforeWrite();
    // Bytes are reversed one by one, so a character of several bytes has its bytes reversed too.
    std::reverse(m_pchData, m_pchData + GetLength());
}

// ---------------------------------------------------------------------------
// Formatting

void CString::Format(LPCTSTR lpszFormat, ...)
{
    va_list argList;
    va_start(argList, lpszFormat);
    FormatV(lpszFormat, argList);
    va_end(argList);
}

void CString::FormatV(LPCTSTR lpszFormat, va_list argList)
{
    UASSERT_TEXT(AfxIsValidString(lpszFormat, false), "AfxIsValidString(lpszFormat, false)");
    if (lpszFormat == nullptr) {
        Empty();
        return;
    }
    // Measure with the real formatter on a copy of the arguments, then format
    // into a fresh block: the arguments may point into this very string.
    va_list argListSave;
    va_copy(argListSave, argList);
    const int nMaxLen = std::vsnprintf(nullptr, 0, lpszFormat, argListSave);
    va_end(argListSave);
    // A negative size means the format failed. Either case asserts and empties the string.
    if (nMaxLen < 0 || nMaxLen > kMaxLength) {
        UASSERT_TEXT(false, "vsnprintf(__null, 0, lpszFormat, argListSave) >= 0");
        Empty();
        return;
    }
    // result starts empty, so a format that yields no characters leaves this string empty after
    // the final assignment, which shares result's block.
    CString result;
    if (nMaxLen > 0) {
        // The fresh block has room for exactly nMaxLen characters. vsnprintf, given nMaxLen + 1,
        // writes them all plus the NUL: "%d" with 1234, for example, measures 4 and writes 5
        // bytes.
        result.m_pchData = NewBlock(nMaxLen)->data();
        va_copy(argListSave, argList);
        const int nWritten =
            std::vsnprintf(result.m_pchData, static_cast<size_t>(nMaxLen) + 1, lpszFormat, argListSave);
        va_end(argListSave);
        UASSERT_TEXT(nWritten < nMaxLen + 1, "vsnprintf(m_pchData, nMaxLen+1, lpszFormat, argListSave) < nMaxLen+1");
        // ReleaseBuffer takes the length up to the first NUL, so a %c given '\0' cuts the text
        // there.
        result.ReleaseBuffer();
    }
    *this = result;
}
