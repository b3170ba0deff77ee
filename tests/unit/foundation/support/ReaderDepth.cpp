/*
 * Measures how deeply a text nests, using three parsers: boost property_tree for XML,
 * QXmlStreamReader for XML, and QJsonDocument for JSON. Each public function returns std::nullopt
 * when its parser rejects the text, and otherwise returns the greatest nesting count. The tree
 * reader parses fully and then walks the ptree recursively, skipping attribute and comment
 * subtrees. The stream reader counts start and end tokens as they arrive. The JSON reader recurses
 * into arrays and objects, and a scalar counts nothing.
 */
#include "ReaderDepth.h"

#include <algorithm>
#include <sstream>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QXmlStreamReader>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

namespace tessal {
namespace test {

namespace {

// A node with no child elements counts 0, and each child element adds one. For `<a><b/></a>`, b is
// 0, a is 1 and the unnamed root is 2.
int elementDepth(const boost::property_tree::ptree& tree)
{
    int depth = 0;
    for (const auto& child : tree) {
        // Attributes and comments sit under "<xmlattr>" and "<xmlcomment>":
        // an element's name may begin with '<' but ends at any '>'.
        const std::string& name = child.first;
        if (name != boost::property_tree::xml_parser::xmlattr<std::string>() &&
            name != boost::property_tree::xml_parser::xmlcomment<std::string>())
            depth = std::max(depth, 1 + elementDepth(child.second));
    }
    return depth;
}

// Scalars count 0, and an array or object adds one over its deepest member. An empty array skips
// the loop and gives 1, and `[{"a":1}]` gives 2.
int valueDepth(const QJsonValue& value)
{
    int depth = 0;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            depth = std::max(depth, valueDepth(item));
    } else if (value.isObject()) {
        for (const QJsonValue& item : value.toObject())
            depth = std::max(depth, valueDepth(item));
    } else {
        return 0;
    }
    return depth + 1;
}

} // namespace

std::optional<int> treeXmlDepth(const std::string& text)
{
    try {
        std::istringstream in(text);
        boost::property_tree::ptree tree;
        boost::property_tree::read_xml(in, tree);
        // The ptree root is not itself an element, so its children are the top elements and `<a/>`
        // yields 1.
        return elementDepth(tree);
    } catch (const boost::property_tree::xml_parser_error&) {
        return std::nullopt;
    }
}

std::optional<int> streamXmlDepth(const std::string& text)
{
    // Passing the size keeps the exact bytes, including any NUL inside the string.
    QXmlStreamReader reader(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    int depth = 0;
    int deepest = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement)
            deepest = std::max(deepest, ++depth);
        else if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // atEnd also turns true on an error, so this check is what tells a refused text from a
    // finished one.
    if (reader.hasError())
        return std::nullopt;
    return deepest;
}

std::optional<int> jsonDepth(const std::string& text)
{
    QJsonParseError error{};
    // fromRawData wraps text's bytes without copying them, which holds only because text outlives
    // this call.
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size())), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return valueDepth(document.array());
    // Any other document that parsed without error counts as 0.
    return document.isObject() ? valueDepth(document.object()) : 0;
}

} // namespace test
} // namespace tessal
