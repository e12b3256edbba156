#include "xml_file.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "run_files.h"
#include "text_file.h"
#include "xml_depth.h"
#include "zv/win/codepage.h"
#include "zv/win/file.h"

namespace {

// The parser may read a few bytes past the end of a character cut short by the end of the text.
constexpr size_t kParserSlack = 8;

// What the library's own file loader hands its parser: the bytes before the first zero byte, with every CR LF and
// every lone CR made LF.
std::string ParserText(const std::string& bytes) {
    std::string text;
    text.reserve(bytes.size() + kParserSlack);
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\0'; ++i) {
        if (bytes[i] != '\r') {
            text += bytes[i];
            continue;
        }
        text += '\n';
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    }
    return text;
}

bool IsUtf8(const TiXmlDocument& doc) {
    for (const TiXmlNode* node = doc.FirstChild(); node; node = node->NextSibling())
        if (const TiXmlDeclaration* decl = node->ToDeclaration()) {
            const char* enc = decl->Encoding();
            return !enc || !*enc || strcasecmp(enc, "UTF-8") == 0 || strcasecmp(enc, "UTF8") == 0;
        }
    return true;
}

}  // namespace

bool LoadXml(TiXmlDocument& doc, const std::string& path) {
    auto bytes = ReadWholeFile(path);
    if (!bytes) return false;
    std::string text = ParserText(*bytes);
    // The parser descends once per element level: a file nested deeper than any real one is refused before it
    // could exhaust the thread's stack.
    if (XmlNestsDeeperThan(text, kXmlDepthLimit)) {
        CInstallHelper::Instance()->WriteErrorLog(std::string(kTextXmlTooDeep) + path);
        return false;
    }
    text.append(kParserSlack, '\0');
    doc.Clear();
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
    return !doc.Error();
}

bool SaveXml(const TiXmlDocument& doc, const std::string& path) {
    // The library writes to a stream: its bytes are gathered in memory and go into a file made anew.
    char* bytes = nullptr;
    size_t size = 0;
    std::FILE* memory = open_memstream(&bytes, &size);
    if (!memory) return false;
    const bool printed = doc.SaveFile(memory);
    const bool gathered = std::fclose(memory) == 0 && printed;
    const bool saved = gathered && run_files::WriteFile(path, std::string_view(bytes, size));
    std::free(bytes);
    return saved;
}

std::string ToXmlText(const TiXmlDocument& doc, const std::string& utf8) {
    return IsUtf8(doc) ? utf8 : zv::win::Utf8ToCp936(utf8);
}

std::string FromXmlText(const TiXmlDocument& doc, const char* text) {
    if (!text) return {};
    return IsUtf8(doc) ? std::string(text) : zv::win::Cp936ToUtf8(text);
}
