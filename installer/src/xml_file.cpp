#include "xml_file.h"

#include <strings.h>

#include <cstdio>

#include "zv/win/codepage.h"
#include "zv/win/file.h"

namespace {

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
    std::FILE* f = zv::win::OpenFile(path, "rb");
    if (!f) return false;
    bool ok = doc.LoadFile(f);
    std::fclose(f);
    return ok;
}

bool SaveXml(const TiXmlDocument& doc, const std::string& path) {
    std::FILE* f = zv::win::OpenFile(path, "wb");
    if (!f) return false;
    bool ok = doc.SaveFile(f);
    return std::fclose(f) == 0 && ok;
}

std::string ToXmlText(const TiXmlDocument& doc, const std::string& utf8) {
    return IsUtf8(doc) ? utf8 : zv::win::Utf8ToCp936(utf8);
}

std::string FromXmlText(const TiXmlDocument& doc, const char* text) {
    if (!text) return {};
    return IsUtf8(doc) ? std::string(text) : zv::win::Cp936ToUtf8(text);
}
