// The files the program writes are held against libxml2, which another program or a user's
// editor would read them with.
#pragma once

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <string>

namespace optionstest {

// libxml2's first complaint about Text (well-formedness and namespaces), empty when none.
inline std::string XmlError(const std::string &Text) {
    xmlParserCtxtPtr c = xmlNewParserCtxt();
    xmlDocPtr d = xmlCtxtReadMemory(c, Text.data(), int(Text.size()), "options.xml", nullptr, XML_PARSE_NONET);
    std::string Error = d == nullptr ? "not read" : "";
    if (const xmlError *e = xmlCtxtGetLastError(c)) {
        Error = e->message != nullptr ? e->message : "error";
    }
    xmlFreeDoc(d);
    xmlFreeParserCtxt(c);
    return Error;
}

} // namespace optionstest
