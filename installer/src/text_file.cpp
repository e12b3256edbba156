/*
 * Reads a file in binary blocks and gives all of its bytes or nothing.
 */
#include "text_file.h"

#include <cstdio>

#include "zv/win/file.h"

std::optional<std::string> ReadWholeFile(const std::string& path) {
    std::FILE* f = zv::win::OpenFile(path, "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    // fread gives 0 at the end and on an error alike; ferror tells them apart while the stream is
    // open.
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return std::nullopt;
    return data;
}
