// The first byte picks a reader (the tree XML reader, the stream XML reader,
// the JSON reader), the rest is the text. For every text the reader takes,
// and for the same text nested in the reader's own markup to the bound and
// one level past it, the walk must say what the reader's depth says: a text
// the reader takes at 65 levels and the walk lets through could as well be
// nested until the reader's recursion overflows the stack.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/InputDepth.h"
#include "support/ReaderDepth.h"

namespace {

struct Reader {
    InputMarkup markup;
    std::optional<int> (*depth)(const std::string&);
    const char* open;
    const char* close;
};

const Reader kReaders[] = {
    {InputMarkup::Xml, tessal::test::treeXmlDepth, "<d>", "</d>"},
    {InputMarkup::XmlStream, tessal::test::streamXmlDepth, "<d>", "</d>"},
    {InputMarkup::Json, tessal::test::jsonDepth, "[", "]"},
};

// Holds the walk against the reader; the reader's depth, none when it refuses.
std::optional<int> check(const Reader& reader, const std::string& text)
{
    const std::optional<int> depth = reader.depth(text);
    if (depth && withinInputDepth(text, reader.markup) != (*depth <= kMaxInputDepth))
        std::abort();
    return depth;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const Reader& reader = kReaders[data[0] % 3];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::optional<int> depth = check(reader, text);
    if (!depth || *depth > kMaxInputDepth)
        return 0;
    // Most texts are shallow: take each to the bound and just past it.
    for (const int target : {kMaxInputDepth, kMaxInputDepth + 1}) {
        std::string nested;
        for (int i = *depth; i < target; ++i)
            nested += reader.open;
        nested += text;
        for (int i = *depth; i < target; ++i)
            nested += reader.close;
        check(reader, nested);
    }
    return 0;
}
