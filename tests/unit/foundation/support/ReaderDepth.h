#pragma once
// How deeply the program's own readers nest a text, read the way the
// program reads it; nothing when the reader refuses the text. The depth
// walk's verdict is held against these.

#include <optional>
#include <string>

namespace tessal {
namespace test {

// Elements, as boost::property_tree::read_xml reads them.
std::optional<int> treeXmlDepth(const std::string& text);
// Elements, as QXmlStreamReader reads the text as UTF-8.
std::optional<int> streamXmlDepth(const std::string& text);
// Objects and arrays, as QJsonDocument reads them.
std::optional<int> jsonDepth(const std::string& text);

} // namespace test
} // namespace tessal
