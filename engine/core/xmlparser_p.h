// Shared by the sources of the XML dictionary files: xmlparser.cpp (the readers and the
// file entries) and xmlwriter.cpp (the writer).
#pragma once

#include <string>

#include <pugixml.hpp>

#include "kxplugcore/any.h"

namespace kxxml {

// Builds the document of `dict` under the root element `rootTag`, with `version` (a number
// or text, or none) as its attributes. 0, or -2 for a value or name that cannot be written.
int buildDocument(pugi::xml_document& doc, const AnyDict& dict, const std::string& rootTag, const Any& version);

} // namespace kxxml
