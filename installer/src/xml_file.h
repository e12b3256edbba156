// XML files of the installer through TinyXML: loading and saving by Windows path, and the texts
// of a document in its declared encoding (UTF-8, or the system code page for any other).
#pragma once

#include <tinyxml.h>

#include <string>

bool LoadXml(TiXmlDocument& doc, const std::string& path);
bool SaveXml(const TiXmlDocument& doc, const std::string& path);

std::string ToXmlText(const TiXmlDocument& doc, const std::string& utf8);
std::string FromXmlText(const TiXmlDocument& doc, const char* text);
