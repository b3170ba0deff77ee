/*
 * Checks that withinInputDepth accepts input nested exactly to kMaxInputDepth and refuses it one
 * level deeper, for XML and JSON, counting depth the way real readers count it. Each Row describes
 * nested text as pieces, and nest() assembles those pieces into text with a chosen number of
 * levels. The readers from ReaderDepth measure that text. checkAtBound uses the readers' count to
 * set the level count so the reader's depth lands on the bound. The XML table marks which readers
 * (tree, stream or both) accept each row, and only those readers are checked.
 */
#include "foundation/InputDepth.h"
#include "support/ReaderDepth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::string_literals;
using tessal::test::jsonDepth;
using tessal::test::streamXmlDepth;
using tessal::test::treeXmlDepth;

namespace {

using Reader = std::optional<int> (*)(const std::string&);

// prolog, open × n, bottom, close × n, epilog: each open one level deeper
// by the reader's count, with whatever the row hides beside it.
struct Row {
    const char* name;
    std::string prolog;
    std::string open;
    std::string bottom;
    std::string close;
    std::string epilog;
};

// For the "arrays" row with two levels, this gives "[[1]]" closed, or "[[1" when closed is false;
// the epilog is left off an unclosed text.
std::string nest(const Row& row, int levels, bool closed = true)
{
    std::string text = row.prolog;
    for (int i = 0; i < levels; ++i)
        text += row.open;
    text += row.bottom;
    if (!closed)
        return text;
    for (int i = 0; i < levels; ++i)
        text += row.close;
    return text + row.epilog;
}

// At the bound and one level past it, as the reader itself counts, the walk
// must say what the depth says; cut before the ends, where the reader has
// been as deep before it stops, the walk refuses as well.
void checkAtBound(const Row& row, InputMarkup markup, Reader reader)
{
    SCOPED_TRACE(row.name);
    // The reader's depth for one level, minus one, is how many levels the row adds apart from its
    // opens. "arrays" gives "[1]" at depth 1, so besides is 0. "objects" gives "{\"k\": {}}" at
    // depth 2, so besides is 1 and kMaxInputDepth - 1 opens reach the bound.
    const std::optional<int> one = reader(nest(row, 1));
    ASSERT_TRUE(one.has_value()) << "the reader refuses the row";
    const int besides = *one - 1;
    for (const int depth : {kMaxInputDepth, kMaxInputDepth + 1}) {
        const std::string text = nest(row, depth - besides);
        // Confirms the reader lands exactly on the intended depth first, so a mismatch in the walk
        // cannot be blamed on a wrongly built text.
        EXPECT_EQ(reader(text), std::optional<int>(depth));
        EXPECT_EQ(withinInputDepth(text, markup), depth <= kMaxInputDepth) << depth << " levels";
    }
    // The truncated text has already reached kMaxInputDepth + 1 before it stops, so the walk must
    // refuse it even though no close tag or bracket follows.
    EXPECT_FALSE(withinInputDepth(nest(row, kMaxInputDepth + 1 - besides, false), markup));
}

// kBoth is the union of the other two bits, so the bit tests in the XML test run a kBoth row
// against both readers.
enum ReadBy { kTree = 1, kStream = 2, kBoth = 3 };

struct XmlRow {
    int readBy;
    Row row;
};

// Markup that hides elements from a reader, and markup that a careless walk
// would take for such while the reader does not.
const XmlRow kXmlRows[] = {
    {kBoth, {"elements", "", "<e>", "", "</e>", ""}},
    {kBoth, {"an empty element at the bottom", "", "<e>", "<f/>", "</e>", ""}},
    {kBoth, {"attributes and blanks", "", "<e\n\ta = 'v'  b=\"w\" >", "", "</e \r\n>", ""}},
    {kBoth, {"declaration and PIs", "<?xml version=\"1.0\"?>", "<e><?p <x><x> ?><?q a?b>c <x>?>", "", "</e>", ""}},
    {kBoth, {"comments", "<!-- <x> -->", "<e><!-- <x><x/> - -> --><!----><!-- <e> -->", "", "</e>", ""}},
    {kTree, {"comments only the tree reader takes", "", "<e><!-- -- <x> --><!---><x>-->", "", "</e>", ""}},
    {kBoth, {"CDATA", "", "<e><![CDATA[<x>]]]><![CDATA[ ]] > ]> <x> ]]>", "", "</e>", ""}},
    {kTree,
     {"DOCTYPE with nested brackets", "<!DOCTYPE r [ <!ELEMENT x ANY> [ <x> [<x>] ] ]>", "<e><!DOCTYPE q [<x>]>", "",
      "</e>", ""}},
    {kStream,
     {"DOCTYPE with quoted brackets", "<!DOCTYPE e [ <!ENTITY q \"]><x>\"> <!ATTLIST e a CDATA '>'> ]>", "<e>", "",
      "</e>", ""}},
    {kBoth, {"entity replacement text", "<!DOCTYPE e [<!ENTITY x \"<f><f/></f>\">]>", "<e>&x;", "", "</e>", ""}},
    {kBoth, {"quoted values", "", "<e a='\"' b=\"'>\" c=\"&quot;\" d='&apos;&#34;&#x27;'>", "", "</e>", ""}},
    {kTree, {"quoted values only the tree reader takes", "", "<e a='<x>' b=\"</e><x/>\">", "", "</e>", ""}},
    {kBoth, {"references in text", "", "<e>&lt;x&gt;&#60;x>&#x3C;x/>&amp;", "", "</e>", ""}},
    {kTree, {"other <! nodes", "<!x <y>", "<e><!ELEMENT <x> ><!-x><![CDATA <x>><!DOCTYPEx[>]<x/>", "", "</e>", ""}},
    {kTree, {"end tags that name no element", "", "<e>", "", "</>", ""}},
    {kTree, {"end tags that name another", "", "<e><g></g=x!\t>", "", "</f \t>", ""}},
    {kTree, {"names with markup characters", "", "<<e<x!=[ a=''>", "", "</<e<x!=[>", ""}},
    {kBoth, {"a byte order mark", "\xEF\xBB\xBF", "<e>", "", "</e>", ""}},
    {kTree, {"elements after a zero byte", "", "<e>", "", "</e>", "\0<x><x></x></x>"s}},
};

// Each string row hides brackets, quotes or escapes that a walk counting raw bracket characters
// would miscount, while jsonDepth sees only the real nesting.
const Row kJsonRows[] = {
    {"arrays", "", "[", "1", "]", ""},
    {"objects", "", "{\"k\": ", "{}", "}", ""},
    {"brackets in strings", "", "{\"[{[{\": ", "\"]}[\"", "}", ""},
    {"escaped quotes", "", R"(["\"", )", R"("{\"[")", "]", ""},
    {"an escaped backslash before a quote", "", R"(["\\", )", R"("\\")", "]", ""},
    {"escapes by code", "", R"([ "\u005b\u0022\u005c", )", R"("\"")", "]", ""},
    {"blanks and slashes", "", "[\n\t\"\\/]\" ,\r ", "true", " ]", ""},
};

} // namespace

TEST(InputDepthTest, XmlAtTheBoundAsItsReadersCount)
{
    for (const XmlRow& r : kXmlRows) {
        // The tree reader is paired with InputMarkup::Xml and the stream reader with
        // InputMarkup::XmlStream, so each walk is held to its own reader's count.
        if ((r.readBy & kTree) != 0)
            checkAtBound(r.row, InputMarkup::Xml, treeXmlDepth);
        if ((r.readBy & kStream) != 0)
            checkAtBound(r.row, InputMarkup::XmlStream, streamXmlDepth);
    }
}

TEST(InputDepthTest, JsonAtTheBoundAsItsReaderCounts)
{
    for (const Row& row : kJsonRows)
        checkAtBound(row, InputMarkup::Json, jsonDepth);
}
