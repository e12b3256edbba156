#pragma once
// The controller's diagnosis events, embedded in the library, and their texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Varnix::PF::External {

// The catalog's JSON text in pieces, in order (generated from diag_event_catalog.txt).
extern const std::size_t DiagEventCatalogPieceCount;
extern const char* const DiagEventCatalogText[];

// The catalog, parsed at its first use and never changed afterwards, so that any thread may read it.
const nlohmann::json& DiagEventCatalog();

// The member text of an event ("EventDescription", "HelpDescription", "中文详情" or "帮助"); in a description
// every "{i}" is replaced by parameter i, in ascending i, with the rules of an ECMAScript replace, up to 8 KiB:
// a description that would grow beyond is cut there and ends with "[...]". Empty for an event or member that the
// catalog lacks.
std::string FormatDiagText(std::uint16_t eventNo, std::vector<std::string> params, std::string member);

}  // namespace Varnix::PF::External
